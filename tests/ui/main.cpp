// Prepares the process as the console's application object does, then runs the tests
// on this thread, which owns every window the tests create.
#include <windows.h>

#include <commctrl.h>
#include <timeapi.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    if (::LoadLibraryW(L"RICHED20.DLL") == nullptr) {
        std::fprintf(stderr, "RICHED20.DLL cannot be loaded\n");
        return 2;
    }
    ::timeBeginPeriod(1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ::timeEndPeriod(1);
    return result;
}
