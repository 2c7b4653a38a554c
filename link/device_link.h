// Device link: the only code that calls the USB driver. Card numbers run
// from 1 to 10; statuses are the library's own or the driver's, unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "card/quorvane_lib.h"

constexpr int32_t MAX_CARDS = 10;
constexpr int32_t NO_MATCH_INDEX = 99;

// The driver's device-information record; the host sees the same 100 bytes
// as FT_Device_Info_Node.
using FT_Device_List_Info_Node = FT_Device_Info_Node;

// Card-name filter and enumeration
void SetCardNameFilter(const std::string &text);
int32_t EnumerateCards(int32_t &count);
int32_t ReadCardInfo(int32_t card);
extern FT_Device_List_Info_Node DeviceInfo;
extern int32_t CardIndex[MAX_CARDS + 1];  // driver index of each card number

// Handles, FPGA reset and power-down
int32_t OpenCard(int32_t card);
int32_t CloseCard(int32_t card);
int32_t ResetCard(int32_t card);
int32_t PowerDownCard(int32_t card);

// Transfers to and from an open card
int32_t WriteRegisterCommand(int32_t card, uint8_t reg, uint32_t value);
int32_t WriteBlock(int32_t card, const void *data, uint32_t length);
int32_t ReadWord(int32_t card, uint32_t *destination);
int32_t GetQueueStatus(int32_t card, uint32_t *rxBytes, uint32_t *txBytes, uint32_t *eventStatus);

// Blocking sleep that resumes after interruption.
void SleepMilliseconds(uint32_t milliseconds);
