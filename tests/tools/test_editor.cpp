// A stand-in for an outside image editor, started by the desktop's file
// association: it opens the file, keeps it open for PELMEND_TEST_EDITOR_HOLD
// seconds (after writing "FILE.holding"), sets the first four pixels of the
// top row of a 1-bit picture (value 1), saves it and closes it, and then
// writes "FILE.done".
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
    std::ofstream(file + ".holding") << "open\n";
    if (const char* hold = std::getenv("PELMEND_TEST_EDITOR_HOLD")) sleep(static_cast<unsigned>(std::atoi(hold)));
    imagefile::Image img = imagefile::read(file);
    img.row(0)[0] = static_cast<std::uint8_t>(img.row(0)[0] | 0xF0);
    imagefile::write(file, img);
    close(fd);
    std::ofstream(file + ".done") << "saved\n";
    return 0;
}
