// A stand-in for an outside image editor, started by the desktop's file
// association: it opens the file, keeps it open for PELMEND_TEST_EDITOR_HOLD
// seconds (after writing "FILE.holding"), sets the first four pixels of the
// top row of a 1-bit picture (value 1), saves it and closes it, and then
// writes "FILE.done". With PELMEND_TEST_EDITOR_SAVE_FIRST set it saves first
// ("FILE.saved") and then keeps the saved file open for the hold time, as an
// editor does that leaves the document open after saving.
#include <imagefile/imagefile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string file = argv[argc - 1];
    int fd = open(file.c_str(), O_RDWR);
    if (fd < 0) return 3;
    const char* hold = std::getenv("PELMEND_TEST_EDITOR_HOLD");
    const bool saveFirst = std::getenv("PELMEND_TEST_EDITOR_SAVE_FIRST") != nullptr;
    auto save = [&] {
        imagefile::Image img = imagefile::read(file);
        img.row(0)[0] = static_cast<std::uint8_t>(img.row(0)[0] | 0xF0);
        imagefile::write(file, img);
    };
    if (saveFirst) {
        save();
        close(fd);
        fd = open(file.c_str(), O_RDWR);  // the saved file, held open
        if (fd < 0) return 3;
        std::ofstream(file + ".saved") << "saved\n";
    }
    std::ofstream(file + ".holding") << "open\n";
    if (hold) sleep(static_cast<unsigned>(std::atoi(hold)));
    if (!saveFirst) save();
    close(fd);
    std::ofstream(file + ".done") << "saved\n";
    return 0;
}
