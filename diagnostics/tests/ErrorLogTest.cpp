// The exception notification, the location lookup and the writer, with the throw
// hook linked in as the program links it.
#include "diagnostics/CorDebug.h"
#include "diagnostics/LocationInfo.h"
#include "diagnostics/tests/QStringPrinting.h"
#include "diagnostics/tests/Throwers.h"
#include "outlook/Loader.h"
#include "outlook/Outlook.h"
#include "testsupport/ThrowPlaces.h"

#include <QTemporaryDir>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>


namespace diagnostics {
namespace {

using namespace diagnostics::tests;

// The titles come in log order. Every throw seen while a registration lives adds four of them: a
// blank, the class line, the location line and a blank.
QStringList titlesOf(const TLogFile& log) {
    QStringList titles;
    for (const TLogEntry& entry : log.entries())
        titles << entry.title;
    return titles;
}

// Builds the expected line through ExceptionLocationLine itself, with the unit name plus ".cpp" as
// the source file. The tests thus check the content without restating the format.
QString locationLine(const QString& unit, const QString& procedure, int line, quintptr address) {
    return ExceptionLocationLine({address, unit, procedure, unit + QStringLiteral(".cpp"), line});
}

// The address that the location line names, read back from it.
quintptr addressIn(const QString& locationLine) {
    // The address follows a '$' as sixteen hex digits, as in the "$0000000000000000" line below.
    // Without a '$', indexOf gives -1, mid starts at 0, the parse fails and the result is 0.
    const qsizetype dollar = locationLine.indexOf(u'$');
    return locationLine.mid(dollar + 1, 16).toULongLong(nullptr, 16);
}

// Swallows whatever is thrown, so that only the hook's effect, the log entries, is observed. The
// hook sees each throw before the catch.
template <typename Throw> void throwAndCatch(Throw thrower) {
    try {
        thrower();
    } catch (...) {
    }
}

TEST(ErrorLogTest, WritesFourEntriesWithTheClassTheMessageAndWhereItWasThrown) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    TLogFile log;
    {
        // The registration is scoped so that it ends before the entries are read.
        TErrorLogRegistration registration(log);
        throwAndCatch([] { throwRuntimeError("value > limit"); });
    }
    const QStringList titles = titlesOf(log);
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[0], "");
    EXPECT_EQ(titles[1], "Exception std::runtime_error: value > limit");
    // The address differs from build to build, so it is taken from the written line itself. This
    // compares everything else, and the next check keeps the address from being zero.
    EXPECT_EQ(titles[2],
              locationLine("Throwers", "diagnostics::tests::throwRuntimeError(char const*)",
                           lastThrowLine, addressIn(titles[2])));
    EXPECT_NE(addressIn(titles[2]), 0u);
    EXPECT_EQ(titles[3], "");
    for (const TLogEntry& entry : log.entries()) {
        EXPECT_EQ(entry.severity, TLogSeverity::Error);
        EXPECT_EQ(entry.description, "");
        EXPECT_FALSE(entry.time.isEmpty());
    }
}

TEST(ErrorLogTest, NamesWhatWasThrownAndWhere) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    // procedure "*" marks a throw written in this file, whose lambda name is left to the compiler,
    // so only the unit is checked for it.
    const struct {
        const char* what;
        std::function<void()> thrower;
        QString classLine;
        QString procedure; // empty: no debug information
    } cases[] = {
        {"an object that is not a std::exception", [] { throwToken(); },
         "Exception diagnostics::tests::Token", "diagnostics::tests::throwToken()"},
        {"code without debug information", [] { throwWithoutDebugInfo(); },
         "Exception std::logic_error: no debug information here", ""},
        {"an int", [] { throw 42; }, "Exception int", "*"},
    };
    for (const auto& [what, thrower, classLine, procedure] : cases) {
        TLogFile log;
        {
            TErrorLogRegistration registration(log);
            throwAndCatch(thrower);
        }
        const QStringList titles = titlesOf(log);
        ASSERT_EQ(titles.size(), 4) << what;
        EXPECT_EQ(titles[1], classLine) << what;
        if (procedure.isEmpty()) {
            // Without debug information the whole location comes out empty, address included.
            EXPECT_EQ(titles[2], "  Exception occured at $0000000000000000 (Module \"\", "
                                 "Procedure \"\", Unit \"\", Line 0)")
                << what;
        } else if (procedure != "*") {
            EXPECT_EQ(titles[2],
                      locationLine("Throwers", procedure, lastThrowLine, addressIn(titles[2])))
                << what;
        } else {
            EXPECT_TRUE(titles[2].contains("Unit \"ErrorLogTest.cpp\"")) << what;
        }
    }
}

TEST(ErrorLogTest, AThrowOfTheCppRuntimeIsPlacedInItsCaller) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    TLogFile log;
    {
        TErrorLogRegistration registration(log);
        // vector::at throws from inside the C++ runtime's library. The hook walks past the
        // runtime's frames to the first caller outside it.
        throwAndCatch([] { readPastTheEnd(); });
    }
    ASSERT_EQ(log.entries().size(), 4);
    EXPECT_TRUE(log.entries()[1].title.startsWith("Exception std::out_of_range: vector"));
    // Not in the runtime's library, but in the code (inlined from <vector>) that called it.
    Dl_info object;
    Dl_info caller;
    const auto address = reinterpret_cast<const void*>(addressIn(log.entries()[2].title));
    ASSERT_NE(dladdr(address, &object), 0);
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&readPastTheEnd), &caller), 0);
    // The reported address lies in the same loaded object as readPastTheEnd, not in the runtime's
    // library.
    EXPECT_EQ(object.dli_fbase, caller.dli_fbase) << object.dli_fname;
    EXPECT_GT(GetLocationInfo(address).LineNumber, 0);
}

TEST(ErrorLogTest, LooksUpNothingWhereNoCodeIs) {
    int onTheStack = 0;
    // Neither a stack address nor address 16 lies in loaded code, so both lookups give the default
    // TLocationInfo.
    EXPECT_EQ(GetLocationInfo(&onTheStack), TLocationInfo{});
    EXPECT_EQ(GetLocationInfo(reinterpret_cast<const void*>(quintptr(16))), TLocationInfo{});
}

TEST(ErrorLogTest, ACaughtExceptionInALoopIsWrittenEachTime) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    TLogFile log;
    TErrorLogRegistration registration(log);
    for (int item = 0; item < 3; ++item) {
        try {
            throw outlook::Error(QStringLiteral("item %1 cannot be read").arg(item));
        } catch (const outlook::Error&) {
        }
    }
    const QStringList titles = titlesOf(log);
    // Three throws at four entries each: titles[1] is item 0's class line, titles[9] item 2's, and
    // titles[10] item 2's location.
    ASSERT_EQ(titles.size(), 12);
    EXPECT_EQ(titles[1], "Exception outlook::Error: item 0 cannot be read");
    EXPECT_EQ(titles[9], "Exception outlook::Error: item 2 cannot be read");
    EXPECT_TRUE(titles[10].contains("Unit \"ErrorLogTest.cpp\", Line "))
        << titles[10].toStdString();
}

TEST(ErrorLogTest, WritesNothingBeforeOrAfterItsRegistration) {
    TLogFile log;
    throwAndCatch([] { throwToken(); });
    // in_place builds the registration inside the optional, so reset can end it partway through
    // the test.
    std::optional<TErrorLogRegistration> registration(std::in_place, log);
    throwAndCatch([] { throwToken(); });
    registration.reset();
    throwAndCatch([] { throwToken(); });
    // Only the throw made while the registration lived adds entries, so exactly one set of four.
    EXPECT_EQ(log.entries().size(), 4);
}

TEST(ErrorLogTest, FirstChainProceduresComeFirstAndAThrowInsideOneIsNotReportedAgain) {
    QStringList calls;
    TLogFile log;
    TErrorLogRegistration writer(log);
    TExceptNotifierRegistration later(
        [&](const TThrownObject& object, const void*, bool) {
            calls << QStringLiteral("normal ") + object.className();
        },
        TNotifierPriority::npNormal);
    // Registered after `later` yet called first: priority, not registration order, sets the calls'
    // order.
    TExceptNotifierRegistration first(
        [&](const TThrownObject& object, const void*, bool osException) {
            calls << QStringLiteral("first ") + object.className();
            EXPECT_FALSE(osException);
            // Caught inside, and one that escapes: neither is reported, and the
            // original exception still goes on to its handler.
            throwAndCatch([] { throwRuntimeError("inside the notifier"); });
            throwRuntimeError("escapes the notifier");
        },
        TNotifierPriority::npFirstChain);

    bool caught = false;
    try {
        throwToken();
    } catch (const Token& token) {
        caught = token.value == 7;
    }
    // The original Token, with its value 7, still reaches its handler, despite the throw that
    // escaped the notifier.
    EXPECT_TRUE(caught);
    // Neither throw made inside the first notifier reaches any notifier, so only Token is named,
    // once per notifier.
    EXPECT_EQ(calls,
              (QStringList{"first diagnostics::tests::Token", "normal diagnostics::tests::Token"}));
    EXPECT_EQ(titlesOf(log).size(), 4);
    EXPECT_EQ(titlesOf(log)[1], "Exception diagnostics::tests::Token");
}

TEST(ErrorLogTest, ReportsOnTheThrowingThread) {
    std::thread::id reportedOn;
    TExceptNotifierRegistration notifier(
        [&](const TThrownObject&, const void*, bool) { reportedOn = std::this_thread::get_id(); },
        TNotifierPriority::npNormal);
    std::thread::id thrownOn;
    std::thread worker([&] {
        thrownOn = std::this_thread::get_id();
        throwAndCatch([] { throwToken(); });
    });
    // The join orders the worker's writes before the comparison.
    worker.join();
    EXPECT_EQ(reportedOn, thrownOn);
}

TEST(ErrorLogTest, LocatesAThrowInsideTheMessagingLibrary) {
    TWSP_SKIP_WHERE_THROWS_ARE_NOT_PLACED();
    // The environment variable, when set, overrides the library folder fixed at build time.
    QString folder = qEnvironmentVariable("TWSP_LIBRARY_STAGE_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(TWSP_BUILT_LIBRARY_DIR);
    const QString library = folder + QStringLiteral("/corre64.so");
    outlook::Loader::SetDllLocation64Bit(library);
    QTemporaryDir profile;
    const std::unique_ptr<outlook::Session> session =
        outlook::Loader::new_RDOSession(profile.path());
    session->logon();

    TLogFile log;
    {
        TErrorLogRegistration registration(log);
        // The bad entry ID makes the library throw outlook::Error from its own code, through the
        // executable's hook.
        EXPECT_THROW(session->openItem(QStringLiteral("not an entry ID"), QString()),
                     outlook::Error);
    }
    const QStringList titles = titlesOf(log);
    // Only a lower bound is required; the first throw's class and location lines are at indexes 1
    // and 2.
    ASSERT_GE(titles.size(), 4);
    EXPECT_TRUE(titles[1].startsWith("Exception outlook::Error: ")) << titles[1].toStdString();
    const quintptr address = addressIn(titles[2]);
    Dl_info object;
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(address), &object), 0);
    EXPECT_TRUE(QString::fromUtf8(object.dli_fname).endsWith("corre64.so")) << object.dli_fname;
    const TLocationInfo location = GetLocationInfo(reinterpret_cast<const void*>(address));
    EXPECT_TRUE(location.SourceName.endsWith(".cpp")) << location.SourceName.toStdString();
    // The unit name is the source file name without ".cpp".
    EXPECT_EQ(location.UnitName + ".cpp", location.SourceName);
    EXPECT_FALSE(location.ProcedureName.isEmpty());
    EXPECT_GT(location.LineNumber, 0);
    EXPECT_EQ(titles[2], ExceptionLocationLine(location));
    session->logoff();
}

} // namespace
} // namespace diagnostics
