// The throw hook: the executable's own __cxa_throw, which every throw of the program
// and of the libraries it loads goes through (the executable exports it, so it comes
// before the C++ runtime's). It reports the throw, then hands over to the runtime's.
//
// This file holds no throw expression: the compiler's implicit declaration of
// __cxa_throw would clash with the one from <cxxabi.h>.
#include "diagnostics/ExceptNotify.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <unwind.h>

namespace {

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFunction runtimeThrow() {
    static const auto function = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return function;
}

const void* objectBase(const void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

struct Frames {
    static constexpr int Capacity = 48;
    const void* at[Capacity];
    int count = 0;
};

_Unwind_Reason_Code collectFrame(_Unwind_Context* context, void* frames) {
    auto& list = *static_cast<Frames*>(frames);
    if (list.count == Frames::Capacity)
        return _URC_END_OF_STACK;
    list.at[list.count++] = reinterpret_cast<const void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

// The address of the throw: inside the call of __cxa_throw, or, for a throw made by
// the C++ runtime for its caller (std::stoi, vector::at), inside the call that
// reached the runtime.
const void* raiseAddress(const void* returnAddress) {
    const auto before = [](const void* address) {
        return static_cast<const void*>(static_cast<const char*>(address) - 1);
    };
    const void* runtime = objectBase(reinterpret_cast<const void*>(runtimeThrow()));
    if (runtime == nullptr || objectBase(returnAddress) != runtime)
        return before(returnAddress);
    Frames frames;
    _Unwind_Backtrace(&collectFrame, &frames);
    int index = 0;
    while (index < frames.count && frames.at[index] != returnAddress)
        ++index;
    for (++index; index < frames.count; ++index) {
        if (objectBase(frames.at[index]) != runtime)
            return before(frames.at[index]);
    }
    return before(returnAddress);
}

} // namespace

namespace __cxxabiv1 {

extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    const ThrowFunction real = runtimeThrow();
    if (real == nullptr)
        std::terminate();
    if (diagnostics::ExceptionNotificationWanted())
        diagnostics::NotifyExceptionRaised(object, *type,
                                           raiseAddress(__builtin_return_address(0)));
    real(object, type, destructor);
    __builtin_unreachable();
}

} // namespace __cxxabiv1
