// The location lookup with elfutils' libdwfl: the running process's modules as
// /proc/self/maps lists them, each with the debug information in its own file.
#include "diagnostics/LocationInfo.h"

#include <QFileInfo>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace diagnostics {

namespace {

// Debug information is taken from the module's own file only: a search elsewhere
// may ask a debuginfod server over the network, and the lookup runs inside a throw.
int debugInfoInTheFileItself(Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*,
                             const char*, GElf_Word, char**) {
    return -1;
}

const Dwfl_Callbacks Callbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = debugInfoInTheFileItself,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = nullptr,
};

QString demangled(const char* name) {
    if (name == nullptr)
        return {};
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    QString text = QString::fromUtf8(status == 0 && plain ? plain.get() : name);
    // A part that the compiler split off ("f() [clone .cold]") is the function itself.
    const qsizetype clone = text.indexOf(QLatin1String(" [clone "));
    if (clone >= 0)
        text.truncate(clone);
    return text;
}

// The innermost function (inlined or not) whose code holds the address.
QString functionFromDwarf(Dwfl_Module* module, Dwarf_Addr address) {
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
    if (unit == nullptr)
        return {};
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(unit, address - bias, &scopes);
    QString name;
    for (int index = 0; index < count && name.isEmpty(); ++index) {
        const int tag = dwarf_tag(&scopes[index]);
        if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine)
            continue;
        Dwarf_Attribute attribute;
        const char* linkage =
            dwarf_formstring(dwarf_attr_integrate(&scopes[index], DW_AT_linkage_name, &attribute));
        name = linkage ? demangled(linkage) : QString::fromUtf8(dwarf_diename(&scopes[index]));
    }
    std::free(scopes);
    return name;
}

class Locator {
public:
    TLocationInfo lookUp(const void* address) {
        const std::lock_guard hold(m_lock);
        Dwfl_Module* module = moduleOf(address);
        if (module == nullptr)
            return {};
        const auto at = reinterpret_cast<Dwarf_Addr>(address);
        Dwfl_Line* line = dwfl_module_getsrc(module, at);
        if (line == nullptr)
            return {};
        int lineNumber = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (file == nullptr || lineNumber <= 0)
            return {};

        TLocationInfo info;
        info.Address = reinterpret_cast<quintptr>(address);
        const QFileInfo source(QString::fromUtf8(file));
        info.SourceName = source.fileName();
        info.UnitName = source.completeBaseName();
        info.LineNumber = lineNumber;
        info.ProcedureName = functionFromDwarf(module, at);
        if (info.ProcedureName.isEmpty())
            info.ProcedureName = demangled(dwfl_module_addrname(module, at));
        return info;
    }

private:
    // The module that the dynamic loader places the address in, reporting the
    // process's modules again when one was loaded or moved since the last look.
    Dwfl_Module* moduleOf(const void* address) {
        Dl_info object;
        if (dladdr(address, &object) == 0)
            return nullptr;
        if (m_dwfl == nullptr) {
            m_dwfl = dwfl_begin(&Callbacks);
            if (m_dwfl == nullptr)
                return nullptr;
            report();
        }
        const auto at = reinterpret_cast<Dwarf_Addr>(address);
        Dwfl_Module* module = dwfl_addrmodule(m_dwfl, at);
        if (module == nullptr || start(module) != reinterpret_cast<Dwarf_Addr>(object.dli_fbase)) {
            report();
            module = dwfl_addrmodule(m_dwfl, at);
        }
        return module;
    }

    void report() {
        dwfl_report_begin(m_dwfl);
        dwfl_linux_proc_report(m_dwfl, getpid());
        dwfl_report_end(m_dwfl, nullptr, nullptr);
    }

    static Dwarf_Addr start(Dwfl_Module* module) {
        Dwarf_Addr low = 0;
        dwfl_module_info(module, nullptr, &low, nullptr, nullptr, nullptr, nullptr, nullptr);
        return low;
    }

    std::mutex m_lock;
    Dwfl* m_dwfl = nullptr; // kept for the life of the process: it caches what it read
};

} // namespace

TLocationInfo GetLocationInfo(const void* address) {
    static Locator* locator = new Locator;
    return locator->lookUp(address);
}

} // namespace diagnostics
