// The simulated USB driver: the eight driver calls over a list of simulated
// devices, with a call log and fault injection for tests.
#include <chrono>
#include <cstring>
#include <map>

#include "d2xx/sim.h"
#include "d2xx/sim_card.h"

namespace sim {
namespace {

// An injected fault for one function: it answers the next `remaining` calls with status.
struct Fault {
    int remaining;
    FT_STATUS status;
};

// All simulator state in one place, so that Reset can replace it with a single assignment.
struct State {
    std::vector<Device> devices;
    // Until the first successful list build, ListedDevices uses devices itself.
    std::vector<Device> builtList;  // the list as the last FT_CreateDeviceInfoList built it
    bool listBuilt = false;
    std::map<int, Card> cards;
    std::map<uint64_t, int> handles;  // open handle value -> card id
    // Each FT_Open adds 0x100 before use, so the first handle is 0x5A5A00000100; Reset restarts
    // the sequence.
    uint64_t nextHandle = 0x5A5A00000000ull;  // above 32 bits, like real pointers
    int nextCardId = 0;
    std::map<Fn, Fault> faults;
    // Keyed by the 1-based call count, which also counts unlogged calls and writes through the
    // no-op sink.
    std::map<uint64_t, FT_STATUS> callFaults;
    // One-shot: FT_Read restores UINT32_MAX on every call, refused or not.
    uint32_t readLimit = UINT32_MAX;
    uint32_t eventStatus = 0;
    std::function<void(Fn)> hook;
    std::vector<Call> log;
    uint64_t calls = 0;
    bool decodeWrites = true;
    bool logging = true;
};

// A function-local static, created on first use.
State &S() {
    static State state;
    return state;
}

uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Starts a call: logs it and tells whether an injected fault answers it.
Call *Begin(Fn fn, FT_STATUS &faultStatus, bool &faulted) {
    State &s = S();
    // The call is counted first, then the hook runs, then faults are looked up, then the call is
    // logged, so a hook that edits the device list affects this very call.
    ++s.calls;
    if (s.hook) s.hook(fn);
    faulted = false;
    auto byFn = s.faults.find(fn);
    // A count of zero or below never fires and stays in the map until FailNext replaces it or
    // Reset runs.
    if (byFn != s.faults.end() && byFn->second.remaining > 0) {
        faulted = true;
        faultStatus = byFn->second.status;
        if (--byFn->second.remaining == 0) s.faults.erase(byFn);
    }
    // A fault set by sequence number overrides the status of a per-function fault that fired for
    // the same call.
    auto bySeq = s.callFaults.find(s.calls);
    if (bySeq != s.callFaults.end()) {
        faulted = true;
        faultStatus = bySeq->second;
        s.callFaults.erase(bySeq);
    }
    // With logging off, the caller gets null, and every later field write is guarded against that.
    if (!s.logging) return nullptr;
    s.log.emplace_back();
    // The pointer is only used before the next call starts, since a later emplace_back may move
    // the log.
    Call &call = s.log.back();
    call.seq = s.calls;
    call.timeNs = NowNs();
    call.fn = fn;
    return &call;
}

FT_STATUS End(Call *call, FT_STATUS status) {
    if (call != nullptr) call->status = status;
    return status;
}

// Unknown and closed handles give -1, including the detail handles that FT_GetDeviceInfoDetail
// reports, which are never entered in handles.
int CardOfHandle(FT_HANDLE handle) {
    auto it = S().handles.find(uint64_t(reinterpret_cast<uintptr_t>(handle)));
    return it == S().handles.end() ? -1 : it->second;
}

// A call on an open handle: logged with its handle and card, and refused
// with the injected fault or, for a handle that is not open, an invalid handle.
struct HandleCall {
    Call *call;
    int cardId;
    FT_STATUS refusal;  // FT_OK: go ahead
};

HandleCall BeginOnHandle(Fn fn, FT_HANDLE handle) {
    FT_STATUS fault;
    bool faulted;
    Call *call = Begin(fn, fault, faulted);
    const int cardId = CardOfHandle(handle);
    // The handle and card are logged even for a handle that is not open.
    if (call != nullptr) {
        call->handle = uint64_t(reinterpret_cast<uintptr_t>(handle));
        call->cardId = cardId;
    }
    FT_STATUS refusal = FT_OK;
    // An injected fault takes precedence over the invalid-handle check.
    if (faulted) refusal = fault;
    else if (cardId < 0) refusal = FT_INVALID_HANDLE;
    return HandleCall{call, cardId, refusal};
}

// A snapshot taken by the last list build: devices added or removed afterwards are only listed
// after the next FT_CreateDeviceInfoList.
const std::vector<Device> &ListedDevices() { return S().listBuilt ? S().builtList : S().devices; }

}  // namespace

const char *FnName(Fn fn) {
    // Indexed by the enumerator's value, so the order must match Fn.
    static const char *const names[] = {"FT_CreateDeviceInfoList", "FT_GetDeviceInfoDetail",
                                        "FT_Open", "FT_Close", "FT_SetBitMode", "FT_Write",
                                        "FT_Read", "FT_GetStatus"};
    return names[int(fn)];
}

Device Described(const std::string &description, const std::string &serial) {
    Device device;
    // Longer text is cut; the rest of both arrays stays zero from their value-initialisation.
    std::memcpy(device.description.data(), description.data(),
                std::min(description.size(), device.description.size()));
    std::memcpy(device.serial.data(), serial.data(), std::min(serial.size(), device.serial.size()));
    return device;
}

void Reset() {
    State &s = S();
    s = State();
}

int AddDevice(Device device) {
    State &s = S();
    device.cardId = s.nextCardId++;
    // Default detail handle: 0x7000000000 plus the card id.
    if (device.detailHandle == 0) device.detailHandle = 0x7000000000ull + uint64_t(device.cardId);
    // Creates the card's default state, so CardState works before any open.
    s.cards[device.cardId];
    s.devices.push_back(device);
    return device.cardId;
}

std::vector<Device> &Devices() { return S().devices; }

// Removes only the first match, and leaves the card's state and any open handles to it in place.
void RemoveDevice(int cardId) {
    auto &devices = S().devices;
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (it->cardId == cardId) {
            devices.erase(it);
            return;
        }
}

// operator[] creates a default Card for an id never added.
Card &CardState(int cardId) { return S().cards[cardId]; }

void QueueReceive(int cardId, const std::vector<uint8_t> &bytes) {
    auto &rx = S().cards[cardId].rx;
    rx.insert(rx.end(), bytes.begin(), bytes.end());
}

void SetEventStatus(uint32_t value) { S().eventStatus = value; }

// Replaces any earlier fault pending for fn.
void FailNext(Fn fn, int count, FT_STATUS status) { S().faults[fn] = Fault{count, status}; }
void FailCall(uint64_t seq, FT_STATUS status) { S().callFaults[seq] = status; }
void LimitNextRead(uint32_t bytes) { S().readLimit = bytes; }
void SetHook(std::function<void(Fn)> hook) { S().hook = std::move(hook); }

const std::vector<Call> &Log() { return S().log; }
void ClearLog() { S().log.clear(); }
uint64_t CallCount() { return S().calls; }
void SetWriteSink(bool decodeAndLog) { S().decodeWrites = decodeAndLog; }
void SetLogging(bool on) { S().logging = on; }
size_t OpenHandleCount() { return S().handles.size(); }

}  // namespace sim

using namespace sim;

extern "C" FT_STATUS FT_CreateDeviceInfoList(uint32_t *deviceCount) {
    FT_STATUS fault;
    bool faulted;
    Call *call = Begin(Fn::CreateDeviceInfoList, fault, faulted);
    // On a fault, neither the snapshot nor deviceCount changes.
    if (faulted) return End(call, fault);
    State &s = S();
    s.builtList = s.devices;
    s.listBuilt = true;
    *deviceCount = uint32_t(s.builtList.size());
    return End(call, FT_OK);
}

extern "C" FT_STATUS FT_GetDeviceInfoDetail(uint32_t index, uint32_t *flags, uint32_t *type,
                                            uint32_t *id, uint32_t *locId, void *serialNumber,
                                            void *description, FT_HANDLE *handle) {
    FT_STATUS fault;
    bool faulted;
    Call *call = Begin(Fn::GetDeviceInfoDetail, fault, faulted);
    // The index is logged even when the call is faulted or the index is out of range.
    if (call != nullptr) call->index = index;
    if (faulted) return End(call, fault);
    const auto &list = ListedDevices();
    if (index >= list.size()) return End(call, FT_DEVICE_NOT_FOUND);
    const Device &device = list[index];
    if (call != nullptr) call->cardId = device.cardId;
    *flags = device.flags;
    *type = device.type;
    *id = device.id;
    *locId = device.locId;
    // Full 16 and 64 bytes are copied, so the caller's buffers must hold that much; the
    // description need not end in NUL.
    std::memcpy(serialNumber, device.serial.data(), device.serial.size());
    std::memcpy(description, device.description.data(), device.description.size());
    *handle = reinterpret_cast<FT_HANDLE>(uintptr_t(device.detailHandle));
    return End(call, FT_OK);
}

extern "C" FT_STATUS FT_Open(int deviceIndex, FT_HANDLE *handle) {
    FT_STATUS fault;
    bool faulted;
    Call *call = Begin(Fn::Open, fault, faulted);
    if (call != nullptr) call->index = uint32_t(deviceIndex);
    if (faulted) return End(call, fault);
    const auto &list = ListedDevices();
    if (deviceIndex < 0 || size_t(deviceIndex) >= list.size()) return End(call, FT_DEVICE_NOT_FOUND);
    State &s = S();
    const int cardId = list[size_t(deviceIndex)].cardId;
    // Opening the same index twice gives two handles to one card.
    s.nextHandle += 0x100;
    s.handles[s.nextHandle] = cardId;
    *handle = reinterpret_cast<FT_HANDLE>(uintptr_t(s.nextHandle));
    if (call != nullptr) {
        call->cardId = cardId;
        call->handle = s.nextHandle;
    }
    return End(call, FT_OK);
}

extern "C" FT_STATUS FT_Close(FT_HANDLE handle) {
    const HandleCall started = BeginOnHandle(Fn::Close, handle);
    if (started.refusal != FT_OK) return End(started.call, started.refusal);
    // A second close of the same handle is then refused as an invalid handle.
    S().handles.erase(uint64_t(reinterpret_cast<uintptr_t>(handle)));
    return End(started.call, FT_OK);
}

extern "C" FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    const HandleCall started = BeginOnHandle(Fn::SetBitMode, handle);
    // Mask and mode are logged before the refusal check, so refused calls show them too.
    if (started.call != nullptr) {
        started.call->mask = mask;
        started.call->mode = mode;
    }
    if (started.refusal != FT_OK) return End(started.call, started.refusal);
    ApplyBitMode(S().cards[started.cardId], mask, mode);
    return End(started.call, FT_OK);
}

extern "C" FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, uint32_t bytesToWrite,
                              uint32_t *bytesWritten) {
    State &s = S();
    // This path skips the hook, the faults, the log and the handle check.
    if (!s.decodeWrites) {  // the no-op sink: counted, nothing else
        ++s.calls;
        *bytesWritten = bytesToWrite;
        return FT_OK;
    }
    const HandleCall started = BeginOnHandle(Fn::Write, handle);
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    if (started.call != nullptr) {
        started.call->length = bytesToWrite;
        started.call->buffer = reinterpret_cast<uintptr_t>(buffer);
        // The bytes are logged even when the write is refused; with a refusal bytesWritten is not
        // set.
        started.call->bytes.assign(bytes, bytes + bytesToWrite);
    }
    if (started.refusal != FT_OK) return End(started.call, started.refusal);
    ReceiveWrite(s.cards[started.cardId], bytes, bytesToWrite);
    *bytesWritten = bytesToWrite;
    return End(started.call, FT_OK);
}

extern "C" FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t bytesToRead,
                             uint32_t *bytesRead) {
    const HandleCall started = BeginOnHandle(Fn::Read, handle);
    if (started.call != nullptr) {
        started.call->length = bytesToRead;
        started.call->buffer = reinterpret_cast<uintptr_t>(buffer);
    }
    State &s = S();
    const uint32_t limit = s.readLimit;
    // The limit is used up before the refusal check, so a refused read consumes it too.
    s.readLimit = UINT32_MAX;
    if (started.refusal != FT_OK) return End(started.call, started.refusal);
    auto &rx = s.cards[started.cardId].rx;
    // The read delivers whatever is queued, up to the request and the limit; an empty queue gives
    // 0 bytes with FT_OK.
    const uint32_t n = std::min({bytesToRead, limit, uint32_t(rx.size())});
    if (n > 0) std::memcpy(buffer, rx.data(), n);  // an empty queue's data() may be null
    // Delivered bytes leave the front of the queue; the rest wait for later reads.
    rx.erase(rx.begin(), rx.begin() + n);
    *bytesRead = n;
    return End(started.call, FT_OK);
}

extern "C" FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t *rxBytes, uint32_t *txBytes,
                                  uint32_t *eventStatus) {
    const HandleCall started = BeginOnHandle(Fn::GetStatus, handle);
    if (started.refusal != FT_OK) return End(started.call, started.refusal);
    State &s = S();
    *rxBytes = uint32_t(s.cards[started.cardId].rx.size());
    *txBytes = 0;
    *eventStatus = s.eventStatus;
    // txBytes is always 0 and eventStatus is one value shared by every card.
    return End(started.call, FT_OK);
}
