#include "diagnostics/ExceptNotify.h"

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <vector>

namespace diagnostics {

namespace {

struct Notifier {
    unsigned long long id;
    TNotifierPriority priority;
    std::shared_ptr<const TExceptNotifyProc> proc;
};

struct Registry {
    // Recursive: a procedure may register or remove one while the list is held.
    std::recursive_mutex lock;
    std::vector<Notifier> notifiers;
    unsigned long long nextId = 1;
    std::atomic<int> count{0};
};

// Never destroyed: throws made by other objects' destructors at exit still find it.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

thread_local bool t_notifying = false;

} // namespace

QString TThrownObject::className() const {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(m_type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : m_type.name());
}

const std::exception* TThrownObject::exception() const {
    // The runtime's own matching, as a `catch (const std::exception&)` would do it;
    // it also moves the pointer to the base when the base is not at offset zero.
    void* adjusted = m_object;
    if (typeid(std::exception).__do_catch(&m_type, &adjusted, 1))
        return static_cast<const std::exception*>(adjusted);
    return nullptr;
}

TExceptNotifierRegistration::TExceptNotifierRegistration(TExceptNotifyProc notifier,
                                                         TNotifierPriority priority) {
    Registry& state = registry();
    const std::lock_guard hold(state.lock);
    m_id = state.nextId++;
    auto place = state.notifiers.end();
    if (priority == TNotifierPriority::npFirstChain) {
        place = state.notifiers.begin();
        while (place != state.notifiers.end() && place->priority == priority)
            ++place;
    }
    state.notifiers.insert(
        place, {m_id, priority, std::make_shared<const TExceptNotifyProc>(std::move(notifier))});
    ++state.count;
}

TExceptNotifierRegistration::~TExceptNotifierRegistration() {
    Registry& state = registry();
    const std::lock_guard hold(state.lock);
    std::erase_if(state.notifiers, [this](const Notifier& entry) { return entry.id == m_id; });
    --state.count;
}

bool ExceptionNotificationWanted() noexcept {
    return !t_notifying && registry().count.load(std::memory_order_acquire) > 0;
}

void NotifyExceptionRaised(void* object, const std::type_info& type,
                           const void* raiseAddress) noexcept {
    if (!ExceptionNotificationWanted())
        return;
    Registry& state = registry();
    t_notifying = true;
    try {
        const std::lock_guard hold(state.lock);
        // A copy: a procedure may change the list while it runs.
        const std::vector<Notifier> notifiers = state.notifiers;
        const TThrownObject thrown(object, type);
        for (const Notifier& entry : notifiers) {
            try {
                (*entry.proc)(thrown, raiseAddress, false);
            } catch (...) {
                // A failing procedure neither stops the others nor the throw.
            }
        }
    } catch (...) {
    }
    t_notifying = false;
}

} // namespace diagnostics
