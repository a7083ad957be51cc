#pragma once
// The parts of the main window that the long runs (search and removal) drive: the
// Search and Remove buttons, the status bar with its progress bar, the hint label,
// the views and the Cancel flag. The runs use this interface only, so they can be
// driven without a window (tests, benchmarks).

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

class MainWindowView {
public:
    virtual ~MainWindowView() = default;

    // SearchButton and RemoveButton together.
    virtual void setRunButtonsEnabled(bool enabled) = 0;

    virtual void setStatusPanelWidth(int panel, int width) = 0;
    virtual int statusPanelWidth(int panel) const = 0;
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;

    // ProgressBar, drawn over status panel 0.
    virtual void setProgressVisible(bool visible) = 0;
    virtual bool progressVisible() const = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual int progressMaximum() const = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() const = 0;
    // Advances the position by one step (1).
    virtual void stepProgress() = 0;

    // The footer's hint label; the text may hold "<br>" and "<b>".."</b>".
    virtual void setHint(const QString& text) = 0;
    virtual QString hint() const = 0;

    // MainPage.
    virtual void showPage(TMainPage page) = 0;
    virtual TMainPage currentPage() const = 0;

    // The Cancel flag: set by the Cancel button, cleared by a run when it starts.
    virtual void setCancel(bool cancel) = 0;
    virtual bool cancelRequested() const = 0;

    // Lets the window handle its pending events (clicks on Cancel, repaints).
    virtual void processPendingMessages() = 0;
};

} // namespace twsp
