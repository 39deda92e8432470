// MacTlText: the text one time-line column writer places at ptr within max_len bytes. Each
// piece is formatted whole and then cut to the room left, so the length never exceeds the
// room, whatever the formatter wanted to write; with room left the text stays terminated.
#pragma once

#include <stdint.h>

// Option bits of the MAC's time-line columns in DDC's option word.
constexpr uint32_t MAC_TL_OPT_PHY = 1u << 29;
constexpr uint32_t MAC_TL_OPT_PHY_LOOP = 1u << 26;
constexpr uint32_t MAC_TL_OPT_CHILD = 1u << 25;
constexpr uint32_t MAC_TL_OPT_SCHED = 1u << 24;

// Title rows 0 to 3, then the data row.
constexpr int MAC_TL_ROW_DATA = 4;

class MacTlText {
public:
    // A room of 0 or less (or no buffer) takes nothing.
    MacTlText(char* ptr, int max_len);

    void Put(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // n copies of c.
    void Fill(char c, int n);
    // n characters another writer placed at At(), bounded by the room it had.
    void Took(int n);
    // Keeps at most n characters (the text behind stays in the buffer).
    void CutTo(int n);
    // Writes text over the start of what was placed and c over its last character, both only
    // inside what was placed.
    void Mark(const char* text, char c);

    char* At() const { return ptr_ + len_; }
    int Left() const { return room_ - len_; }
    bool Full() const { return len_ >= room_; }
    int Length() const { return len_; }

private:
    void Terminate();

    char* ptr_;
    int room_;
    int len_ = 0;
};
