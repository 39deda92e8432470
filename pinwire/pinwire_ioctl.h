// Interface of the pinwire character device: plain ioctl numbers, node and major.
// Shared by the driver and its user-space callers.
#ifndef PINWIRE_IOCTL_H
#define PINWIRE_IOCTL_H

#define PINWIRE_DEV_PATH "/dev/gpio_qspi_dev"
#define PINWIRE_MAJOR 241

#define PINWIRE_IOC_SET_WOFFSET 10
#define PINWIRE_IOC_WRITE 11
#define PINWIRE_IOC_SET_ROFFSET 12
#define PINWIRE_IOC_READ 13
#define PINWIRE_IOC_LIST_ADDR 20
#define PINWIRE_IOC_LIST_RUN 21
#define PINWIRE_IOC_SET_LAYOUT 30
#define PINWIRE_IOC_VERSION 99
#define PINWIRE_IOC_DEBUG 100

#define PINWIRE_LIST_SIZE 0x10000
#define PINWIRE_LIST_MAX_ENTRIES ((PINWIRE_LIST_SIZE - 4) / 8)
#define PINWIRE_LIST_READ 0x80000000u

#endif
