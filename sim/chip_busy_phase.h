// The busy phase of one of the modem chip's engines: the write that starts the engine makes its
// busy register read busy for a settable number of polls; the poll after them reads done. With
// 0 polls every engine is done the moment it starts (the fast path).
#pragma once

class ChipBusyPhase {
public:
    void Start(int polls) { left_ = polls > 0 ? polls : 0; }
    void Reset() { left_ = 0; }
    bool Busy() const { return left_ > 0; }
    // One read of the busy register: true while the phase lasts.
    bool Poll() {
        if (left_ == 0)
            return false;
        left_--;
        return true;
    }

private:
    int left_ = 0;
};
