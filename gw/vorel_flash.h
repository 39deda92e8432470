// The device parameter store: the record g_device_param, its factory values and its console
// commands ("wrpa", "rdpa", "spa", "shpa", "init_pa", "er_pa"), which exist from the store's
// creation (the first factory reset) on. What the record is kept in is the derived class's.
#pragma once

#include "kesa_device_param.h"
#include "mw_mutex.h"
#include "vorel_api.h"

class VorelFlash {
public:
    // The one store, made on first use (its creation registers the commands); null when no
    // memory is left.
    static VorelFlash* Instance();
    static void ReleaseInstance();

    virtual ~VorelFlash();
    // Replaces the kept record with g_device_param: 0, or -1 with the kept one left as it was.
    virtual int Write() = 0;
    // Takes the kept record into g_device_param: 0, or -1 with g_device_param left as it was.
    virtual int Read() = 0;

    // The factory values (reserved words and calibration words kept).
    void Init();
    // The factory values, keeping the equipment id, which also becomes the monitoring service
    // id; then the record is written back.
    void FactoryReset();
    // A record without its marker takes the factory values, one of an older version too
    // (keeping the equipment id); then the record is shown. 0.
    int Check();
    // Marks the record changed: WriteBack writes it.
    void WriteEnable();
    // Writes the record when it is marked changed: 0 when written (the mark then goes) or
    // unmarked, -1 when the write failed (the mark stays).
    int WriteBack();
    // Prints the whole record at once.
    void Show();
    void Read_RF_DC_CAL() {}
    void Write_RF_DC_CAL() {}
    void RegisterCommand();

    char is_write_flash_enable;

protected:
    VorelFlash();

    MwMutex _mutex;
    static VorelFlash* _instance;
};

// VorelResetFactoryFlash (vorel_api.h), the stack API's factory reset, makes the store on
// first use, then FactoryReset.
