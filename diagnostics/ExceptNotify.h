#pragma once
// The exception notification: procedures registered here are told of every C++
// exception at the moment it is thrown, before any handler runs, on the throwing
// thread, whether it is caught later or not. The report comes from the throw hook
// (ThrowHook.cpp), which an executable links to see its throws and those of the
// libraries it loads; without the hook nothing is reported.
//
// Procedures of priority npFirstChain are called before those of npNormal, and
// within a priority in the order of registration. The list is locked while they
// run. A throw made on a thread while its procedures run is not reported again.

#include <QString>
#include <exception>
#include <functional>
#include <typeinfo>

namespace diagnostics {

enum class TNotifierPriority { npFirstChain, npNormal };

// The thrown object as the C++ runtime hands it over.
class TThrownObject {
public:
    TThrownObject(void* object, const std::type_info& type) : m_object(object), m_type(type) {}

    // The type's name as written in the source ("outlook::Error", "int").
    QString className() const;
    // The object seen as a std::exception when its type derives from it, else null.
    const std::exception* exception() const;

private:
    void* m_object;
    const std::type_info& m_type;
};

// The platform's notifier procedure: the thrown object, the address of the throw,
// and whether the operating system raised it (never, with C++ exceptions).
using TExceptNotifyProc =
    std::function<void(const TThrownObject& object, const void* raiseAddress, bool osException)>;

// Keeps a procedure registered for its own lifetime.
class TExceptNotifierRegistration {
public:
    TExceptNotifierRegistration(TExceptNotifyProc notifier, TNotifierPriority priority);
    ~TExceptNotifierRegistration();
    TExceptNotifierRegistration(const TExceptNotifierRegistration&) = delete;
    TExceptNotifierRegistration& operator=(const TExceptNotifierRegistration&) = delete;

private:
    unsigned long long m_id;
};

// Whether a throw on this thread now would be reported: a procedure is registered
// and none is running on this thread.
bool ExceptionNotificationWanted() noexcept;

// Reports a throw to the registered procedures. The throw hook calls it; it never
// lets an exception out.
void NotifyExceptionRaised(void* object, const std::type_info& type,
                           const void* raiseAddress) noexcept;

} // namespace diagnostics
