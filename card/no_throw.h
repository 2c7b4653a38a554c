// Every export runs its body through NoThrow, so that nothing but the
// result leaves the library: an exception (only allocation can throw)
// becomes the export's defined fallback value.
#pragma once

template <typename Result, typename Body>
Result NoThrow(Result fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}
