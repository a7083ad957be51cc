#pragma once
// What a long run (the search, the removal) shows in the main window: the Search and
// Remove buttons, the status bar with its progress bar, the hint label and the views.
// The runs talk to this interface only, so they run without a window as well (the
// store tool, tests, benchmarks).

#include <QString>

namespace twsp {

// Status bar panels: panel 0 hosts the progress bar, panel 1 shows the status text.
inline constexpr int ProgressPanel = 0;
inline constexpr int StatusTextPanel = 1;
// Width of the progress panel while a run is going on, and while idle.
inline constexpr int ProgressPanelRunWidth = 400;
inline constexpr int ProgressPanelIdleWidth = 0;

// The views of the main window, in page order.
enum class TMainPage : int { SearchResults = 0, SearchSettings = 1, RemovalSettings = 2 };

class RunView {
public:
    virtual ~RunView() = default;

    // SearchButton and RemoveButton together.
    virtual void setRunButtonsEnabled(bool enabled) = 0;
    virtual void setStatusPanelWidth(int panel, int width) = 0;
    // ProgressBar, drawn over status panel 0.
    virtual void setProgressVisible(bool visible) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    // Advances the position by one step (1).
    virtual void stepProgress() = 0;
    // Status panel 1.
    virtual void setStatusText(const QString& text) = 0;
    // The footer's hint label; the text may hold "<br>" and "<b>".."</b>".
    virtual void setHint(const QString& text) = 0;
    // MainPage.
    virtual void showPage(TMainPage page) = 0;
};

// A view that shows nothing.
class NoRunView final : public RunView {
public:
    void setRunButtonsEnabled(bool) override {}
    void setStatusPanelWidth(int, int) override {}
    void setProgressVisible(bool) override {}
    void setProgressMaximum(int) override {}
    void setProgressPosition(int) override {}
    void stepProgress() override {}
    void setStatusText(const QString&) override {}
    void setHint(const QString&) override {}
    void showPage(TMainPage) override {}
};

// The window's state during a run, for the life of the object: the Search and Remove
// buttons disabled and the progress bar shown in its widened panel. However the run
// ends, the buttons come back and the progress bar goes away.
class RunFrame {
public:
    explicit RunFrame(RunView& view) : view_(view) {
        view_.setRunButtonsEnabled(false);
        view_.setStatusPanelWidth(ProgressPanel, ProgressPanelRunWidth);
        view_.setProgressVisible(true);
    }
    ~RunFrame() {
        try {
            view_.setRunButtonsEnabled(true);
            view_.setStatusPanelWidth(ProgressPanel, ProgressPanelIdleWidth);
            view_.setProgressVisible(false);
        } catch (...) {
            // A window that cannot be restored is no reason to end the program.
        }
    }
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

private:
    RunView& view_;
};

} // namespace twsp
