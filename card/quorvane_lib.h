/* Host interface of libquorvane_lib_dll64: counting, opening, starting up,
 * clocking, loading and running arbitrary-waveform-generator cards.
 * Usable from C99 and C++. Calls must not overlap: the library keeps one
 * set of state for the whole process. */
#ifndef QUORVANE_LIB_H
#define QUORVANE_LIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QUORVANE_BUILDING_LIBRARY)
#define QUORVANE_API __attribute__((visibility("default")))
#else
#define QUORVANE_API
#endif

/* Status codes; any other non-zero status is the USB driver's own. */
#define STATUS_OK 0
#define STATUS_NO_CARDS 100     /* no device matches the card-name filter */
#define STATUS_BAD_CARD 101     /* card number not among the matching devices */
#define STATUS_NOT_OPEN 200     /* no open card under this card number */
#define STATUS_BAD_REGISTER 202 /* register number above 10 (and 10 itself) */
#define STATUS_BAD_ARGUMENT 203 /* null pointer or count out of range */
#define STATUS_NO_MEMORY 204    /* a working buffer could not be obtained; nothing sent */

/* Device-information record, 100 bytes, as the USB driver reports it. */
typedef struct FT_Device_Info_Node {
    uint32_t Flags;
    uint32_t Type;
    uint32_t ID;
    uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    uint32_t ftHandle; /* low 32 bits of the driver's handle value */
} FT_Device_Info_Node;

/* One segment of a sequence load, 24 bytes. */
typedef struct TSegment {
    const uint16_t *Samples;
    uint32_t Length;      /* number of samples */
    uint32_t Loops;       /* loop count, 0 is passed on as 0 */
    int32_t WaitTrigger;  /* exactly 1: the segment waits for a trigger */
    uint32_t Reserved;    /* padding, not read */
} TSegment;

/* Compile-time size checks that C99 and C++ both accept. */
typedef char quorvane_record_is_100_bytes[sizeof(FT_Device_Info_Node) == 100 ? 1 : -1];
typedef char quorvane_segment_is_24_bytes[sizeof(TSegment) == 24 ? 1 : -1];

/* Counting and the card-name filter */
QUORVANE_API int32_t Quorvane_GetNumCards(void);
QUORVANE_API void SetCardName(const char *name);

/* Card life */
QUORVANE_API int32_t Quorvane_Open(int32_t card);
QUORVANE_API int32_t Quorvane_Close(int32_t card);
QUORVANE_API int32_t Quorvane_GetCardDetails(int32_t card, FT_Device_Info_Node *details);
QUORVANE_API int32_t Quorvane_Reset_FPGA(int32_t card);
QUORVANE_API int32_t Quorvane_PWR_DWN(int32_t card);

/* Registers */
QUORVANE_API int32_t Quorvane_Write_Reg(int32_t card, uint8_t reg, uint32_t value);
QUORVANE_API int32_t Quorvane_Read_Reg(int32_t card, uint32_t *value);
QUORVANE_API int32_t Quorvane_GetStatus(int32_t card, uint32_t *rxBytes, uint32_t *txBytes,
                                        uint32_t *eventStatus);

/* Run, trigger, debug and marker */
QUORVANE_API int32_t Quorvane_SelExtTrig(int32_t card, uint8_t external);
QUORVANE_API int32_t Quorvane_Run(int32_t card, uint8_t softTrigger);
QUORVANE_API int32_t Quorvane_Stop(int32_t card);
QUORVANE_API int32_t Quorvane_SoftTrigger(int32_t card);
QUORVANE_API int32_t Quorvane_Debug(int32_t card, int32_t on);
QUORVANE_API int32_t Quorvane_Place_MRK2(int32_t card, int32_t position);

/* Start-up and clock */
QUORVANE_API int32_t Quorvane_Initialize(int32_t card);
QUORVANE_API int32_t Quorvane_Ext10MHz(int32_t card, int32_t external);
QUORVANE_API double Quorvane_SetClkRate(int32_t card, double rate);

/* Raw transfers */
QUORVANE_API int32_t Quorvane_WriteSegCode(int32_t card, const uint64_t *entries,
                                           uint32_t lastIndex);
QUORVANE_API int32_t Quorvane_Write_QDR(int32_t card, const uint16_t *words, uint32_t wordCount,
                                        int32_t half, uint32_t bank);

/* Serial number */
QUORVANE_API int32_t Qvn_SerNum(int32_t card);

/* Waveform loading */
QUORVANE_API int32_t Quorvane_CreateSingleSegment(int32_t card, int32_t channel,
                                                  uint32_t sampleCount, uint32_t loops,
                                                  int32_t startLevel, int32_t endLevel,
                                                  uint16_t *samples, int32_t sequenceMode);
QUORVANE_API int32_t Quorvane_CreateSegments(int32_t card, int32_t channel,
                                             uint32_t segmentCount, int32_t startLevel,
                                             int32_t endLevel, const TSegment *segments,
                                             uint8_t repeatLast);

#ifdef __cplusplus
}
#endif

#endif
