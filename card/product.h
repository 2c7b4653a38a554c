#pragma once

// The word that every card of this product carries in front of its description.
constexpr const char *PRODUCT_WORD = "Quorvane";
