// The stack API's adapters of the test applications: VorelInterface carries the data and
// parameter requests, MeterVorelInterface adds the meter application's device session and
// SlaveVorelInterface the monitoring application's service. The caller holds the application's
// mutex.
#pragma once

#include <stdint.h>

class VorelApp;

class VorelInterface {
public:
    explicit VorelInterface(VorelApp* app) : m_app(app) {}
    virtual ~VorelInterface() {}

    virtual void SndStartRequest() {}
    virtual void SndRegisterRequest(uint8_t num_of_meter) { (void)num_of_meter; }
    virtual void SndDeregisterRequest(uint8_t num_of_meter, const int8_t* eb_id_list) {
        (void)num_of_meter;
        (void)eb_id_list;
    }
    // len bytes as data request on the on-demand bearer (meter_eb_id is not passed on), with the
    // application's sequence index, which then advances.
    virtual void SndDataRequest(int8_t meter_eb_id, const uint8_t* data, uint16_t len);
    virtual void SndGetParamRequest(uint8_t type);
    virtual void SndSetParamRequest(uint8_t type, int32_t value);

protected:
    // Counts and prints one data request while the test counters are printed.
    void CountSend(const uint8_t* data, uint16_t len);

    VorelApp* m_app;
};

class MeterVorelInterface : public VorelInterface {
public:
    using VorelInterface::VorelInterface;
    // The device session with the application's equipment id, service type and meter count.
    void SndStartRequest() override;
};

class SlaveVorelInterface : public VorelInterface {
public:
    using VorelInterface::VorelInterface;
    // The service registration of the application's service id.
    void SndStartRequest() override;
    // Service data of the application's service id.
    void SndDataRequest(int8_t meter_eb_id, const uint8_t* data, uint16_t len) override;
};
