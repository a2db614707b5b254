#pragma once

#include <functional>

class DesktopNotifier;
class QWindow;
class Studio;

/// Tells the desktop, through `notifier`, when a moving background of `studio` is finished or
/// fails while `window` (which may be null) is not the active window; choosing the notice
/// selects the new item and brings the window forward.
void announceVideoJobs(Studio &studio, DesktopNotifier &notifier, std::function<QWindow *()> window);
