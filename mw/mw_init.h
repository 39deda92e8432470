// MwInit: brings the middleware up. The first Instance() creates every middleware singleton in
// order (thread manager; print masks with the shell and the print-mask commands; block pools;
// timer service; debug lists; CRC tables; shell) and registers "ii", "mbp", "tmr" and "debug".
#pragma once

class MwInit {
public:
    static MwInit* Instance();
    virtual ~MwInit() {}

private:
    MwInit();
    MwInit(const MwInit&) = delete;
    MwInit& operator=(const MwInit&) = delete;
};

// Shell functions of the middleware's reports; their arguments are not read.
void t_ii_cmd(void* object, int argc, char** argv);
void t_mbp_cmd(void* object, int argc, char** argv);
void t_tmr_cmd(void* object, int argc, char** argv);
void t_debug_cmd(void* object, int argc, char** argv);
