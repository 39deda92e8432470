#include "gateway_log_follow.h"

#include "mw_log_file.h"

GatewayLogFollow::~GatewayLogFollow() {
    if (file_ != nullptr)
        fclose(file_);
}

void GatewayLogFollow::Read(std::string* out) {
    char name[512];
    const bool open = mw_log_file_name(name, sizeof(name)) == 0;
    if (file_ != nullptr && (!open || files_.back() == name)) {
        ReadRest(out);
        return;
    }
    if (!open)
        return;
    // A new file: the stack closed the one followed before it opened this one.
    if (file_ != nullptr) {
        ReadRest(out);
        fclose(file_);
    }
    file_ = fopen(name, "rb");
    if (file_ == nullptr)
        return;
    files_.push_back(name);
    ReadRest(out);
}

void GatewayLogFollow::ReadRest(std::string* out) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), file_)) > 0)
        out->append(buf, n);
    clearerr(file_);  // the stack goes on writing: read again from here next time
}
