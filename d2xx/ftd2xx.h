/* The eight calls of the USB driver that the library uses, declared from
 * what the library relies on. The same declarations serve the real driver
 * and the simulated one built from this folder. */
#ifndef QUORVANE_D2XX_FTD2XX_H
#define QUORVANE_D2XX_FTD2XX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *FT_HANDLE;
typedef uint32_t FT_STATUS;

enum {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6
};

/* Bit modes used by the card's USB interface. */
enum {
    FT_BITMODE_CBUS_BITBANG = 0x20,
    FT_BITMODE_SYNC_FIFO = 0x40
};

FT_STATUS FT_CreateDeviceInfoList(uint32_t *deviceCount);
FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t *flags, uint32_t *type,
                                 uint32_t *id, uint32_t *locId, void *serialNumber,
                                 void *description, FT_HANDLE *handle);
FT_STATUS FT_Open(int deviceIndex, FT_HANDLE *handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, uint32_t bytesToWrite,
                   uint32_t *bytesWritten);
FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t bytesToRead,
                  uint32_t *bytesRead);
FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t *rxBytes, uint32_t *txBytes,
                       uint32_t *eventStatus);

#ifdef __cplusplus
}
#endif

#endif
