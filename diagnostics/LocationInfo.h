#pragma once
// The location lookup: a code address of the running program resolved, through its
// debug information, to procedure, source file and line.

#include <QString>
#include <QtGlobal>

namespace diagnostics {

// All empty (address 0, empty texts, line 0) when no debug information covers the
// address or the lookup fails.
struct TLocationInfo {
    quintptr Address = 0;
    // The source file's name without folder and extension ("MainForm").
    QString UnitName;
    // The function, demangled ("twsp::TMainForm::FormCreate()").
    QString ProcedureName;
    // The source file's name without folder ("MainForm.cpp").
    QString SourceName;
    int LineNumber = 0;

    bool operator==(const TLocationInfo&) const = default;
};

// Safe to call from any thread; the lookup is serialised.
TLocationInfo GetLocationInfo(const void* address);

} // namespace diagnostics
