// The program: its application object, constructed after the MIDI output bank (linked ahead
// of this file) and before main.
#include <cstdio>
#include <cstring>

#include "app/tarn_updator_app.h"
#include "resources/build_info.h"

CTarnUpdatorApp theApp;

int main(int argc, char** argv) {
    // Answered before the GUI starts, so that it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", rx::VersionText("rx300-updater").c_str());
            return 0;
        }
    }
    return AfxWinMain(argc, argv);
}
