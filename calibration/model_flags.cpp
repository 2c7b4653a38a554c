/*
 * Storage for the three process-wide model flags, zero until recognition writes them.
 */
#include "calibration/model_flags.h"

uint8_t IsOrvik = 0;
uint8_t IsOrvikX = 0;
uint8_t IsKeldo = 0;
