// Counting cards and setting the card-name filter.
#include "card/no_throw.h"
#include "card/product.h"
#include "link/device_link.h"

extern "C" QUORVANE_API void SetCardName(const char *name) {
    NoThrow(0, [&] {
        SetCardNameFilter(name == nullptr ? std::string() : std::string(name));
        return 0;
    });
}

extern "C" QUORVANE_API int32_t Quorvane_GetNumCards(void) {
    return NoThrow(int32_t(0), [] {
        int32_t count = 0;
        SetCardNameFilter(PRODUCT_WORD);
        EnumerateCards(count);  // a driver failure leaves the count at 0
        return count;
    });
}
