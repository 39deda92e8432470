// The configuration line reader (MwConfLineReader, used for config/shell_cmd.conf and
// config/ddc.conf): the lines it gives must be exactly those a plain split of the file keeps:
// whole lines, in order, none holding a NUL byte or the comment character, none longer than
// the longest kept, each numbered by its place in the file.
//
// Input: [longest line kept - 1][comment character: 0 '#', 1 none, 2 ';'] then the file.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mw_conf_line.h"

namespace {

struct Line {
    std::string text;
    int no;
};

std::vector<Line> model(const std::string& file, char comment, size_t max_line) {
    std::vector<Line> out;
    size_t pos = 0;
    int no = 0;
    while (pos < file.size()) {
        size_t end = file.find('\n', pos);
        end = end == std::string::npos ? file.size() : end + 1;
        const std::string line = file.substr(pos, end - pos);
        pos = end;
        no++;
        if (line.find('\0') != std::string::npos)
            continue;
        if (comment != '\0' && line.find(comment) != std::string::npos)
            continue;
        if (line.size() > max_line)
            continue;
        out.push_back(Line{line, no});
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t max_line = static_cast<size_t>(data[0]) + 1;
    static const char kComments[] = {'#', '\0', ';'};
    const char comment = kComments[data[1] % 3];
    const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);
    static FuzzMemFile mem;
    mem.Write(data + 2, size - 2);
    FILE* fp = fopen(mem.path(), "r");
    FUZZ_CHECK(fp != nullptr, "conf_line: the input cannot be opened");
    MwConfLineReader reader(fp, "fuzz.conf", comment, max_line);
    const std::vector<Line> want = model(file, comment, max_line);
    std::string line;
    size_t i = 0;
    while (reader.Next(&line)) {
        FUZZ_CHECK(i < want.size(), "conf_line: line %zu given, %zu kept", i + 1, want.size());
        FUZZ_CHECK(line == want[i].text && reader.LineNo() == want[i].no,
                   "conf_line: line %d (%zu characters) given as line %d (%zu characters)",
                   want[i].no, want[i].text.size(), reader.LineNo(), line.size());
        i++;
    }
    FUZZ_CHECK(i == want.size(), "conf_line: %zu lines given, %zu kept", i, want.size());
    FUZZ_CHECK(!reader.Next(&line), "conf_line: a line after the end");
    fclose(fp);
    return 0;
}
