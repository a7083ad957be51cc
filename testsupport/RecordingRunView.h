/*
 * Stands in for the window during tests. Each call updates a public field that a test reads
 * afterwards, and most calls also append a short line to log, so a test can check the order of
 * calls, such as a RunFrame's "buttons off", "panel 400", "progress shown". Position changes are
 * tracked in position only and are not logged.
 */
#pragma once
// A RunView that shows nothing and records what a run asked of it, in order.

#include "shell/RunView.h"

#include <QStringList>

namespace twsp {

class RecordingRunView final : public RunView {
public:
    QStringList log;
    QStringList statusTexts;
    QString status;
    QString hint;
    int position = 0;
    int maximum = 0;
    int progressPanelWidth = ProgressPanelIdleWidth;
    bool buttonsEnabled = true;
    bool progressVisible = false;
    // Starts on SearchSettings, so showPage(SearchResults) shows up as a change.
    TMainPage page = TMainPage::SearchSettings;

    void setRunButtonsEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        log << (enabled ? "buttons on" : "buttons off");
    }
    void setStatusPanelWidth(int panel, int width) override {
        // Only ProgressPanel's width is kept, though log records the width for any panel.
        if (panel == ProgressPanel)
            progressPanelWidth = width;
        log << QStringLiteral("panel %1").arg(width);
    }
    void setProgressVisible(bool visible) override {
        progressVisible = visible;
        log << (visible ? "progress shown" : "progress hidden");
    }
    void setProgressPosition(int p) override { position = p; }
    void setProgressMaximum(int m) override {
        maximum = m;
        log << QStringLiteral("maximum %1").arg(m);
    }
    void stepProgress() override { ++position; }
    void setStatusText(const QString& text) override {
        status = text;
        statusTexts << text;
        log << "status " + text;
    }
    void setHint(const QString& text) override {
        hint = text;
        log << "hint";
    }
    void showPage(TMainPage shown) override {
        page = shown;
        // The results page has its own log text, and other pages are logged by number, so
        // RemovalSettings appears as "page 2".
        log << (shown == TMainPage::SearchResults ? QStringLiteral("results page")
                                                  : QStringLiteral("page %1").arg(int(shown)));
    }
};

} // namespace twsp
