/*
 * Tests drive the window and then read the four lists. Each entry's exact text matters: a
 * confirmation reads "title: text", and a started program is the program joined to its arguments
 * by single spaces.
 */
#pragma once
// A TShellActions that shows and opens nothing and records every request.

#include "shell/ShellActions.h"

#include <QStringList>

namespace twsp {

class RecordingShellActions final : public TShellActions {
public:
    QStringList messages;
    QStringList confirmations;
    QStringList openedUrls;
    QStringList startedPrograms;
    // Every confirm call returns this value, so a test sets it to false to follow the path where
    // the user answers No.
    bool confirmAnswer = true;

    void showMessage(const QString& text) override { messages << text; }
    bool confirm(const QString& title, const QString& text) override {
        confirmations << title + QStringLiteral(": ") + text;
        return confirmAnswer;
    }
    bool openUrl(const QString& address) override {
        openedUrls << address;
        return true;
    }
    bool startProgram(const QString& program, const QStringList& arguments) override {
        // Program "x" with arguments {"-a", "b"} is recorded as "x -a b". With no arguments it is
        // just "x", with no trailing space.
        startedPrograms << (arguments.isEmpty() ? program
                                                : program + QLatin1Char(' ') + arguments.join(' '));
        return true;
    }
};

} // namespace twsp
