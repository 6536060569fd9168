// The person in front of the screen, for as long as a submit is busy with a modal dialog.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>

namespace rig {

struct Dialog {
    HWND window;

    HWND Button(const std::string& caption) const;

    // As a mouse would: a disabled button does not react.
    void Click(const std::string& caption) const;

    // As a key press or another program would, whether or not there is such a button.
    void PostCommand(int id) const { PostMessageW(window, WM_COMMAND, id, 0); }

    // The window whose text contains `text`: the dialog itself, one of its controls, or null.
    HWND Find(const std::string& text) const;
};

// It runs from a timer inside the dialogs' own message loops, so nothing here races with the module.
class DialogDriver {
public:
    using Action = std::function<void(const Dialog&)>;

    DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    ~DialogDriver();

    // The steps run in order, each once, when the dialog on top shows its text and its condition holds.
    DialogDriver& When(std::string text, Action action) {
        return When(
            std::move(text), [] { return true; }, std::move(action));
    }
    DialogDriver& When(std::string text, std::function<bool()> condition, Action action);
    DialogDriver& Click(std::string text, const std::string& button);

    // A step that only holds back the next one.
    DialogDriver& Await(
        std::string text, std::function<bool()> condition = [] { return true; });

    // Lets the given time pass in the dialog before the next step.
    DialogDriver& Wait(DWORD milliseconds);

    // False when a step never came, or a dialog had to be closed because it stayed for too long.
    bool Finished() const { return _steps.empty() && !_gaveUp; }

private:
    struct Step {
        std::string text;
        std::function<bool()> condition;
        Action action;
    };

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Tick();

    std::deque<Step> _steps;
    UINT_PTR _timer;
    ULONGLONG _lastProgress = GetTickCount64();
    bool _gaveUp = false;
};

}  // namespace rig
