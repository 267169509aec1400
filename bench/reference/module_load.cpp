// The reference of the start-up benchmark (bench/startup.cpp): a small
// program that loads the show's module with libopenmpt as the sound kit does
// and exits, the one piece of the program's start-up that cannot go.
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

int main() {
    std::ifstream file("ilmero.s3m", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::ostringstream log;
    try {
        openmpt::module_ext player(bytes, log);
        player.ctl_set_text("play.at_end", "continue");
        std::_Exit(player.get_num_orders() > 0 ? 0 : 1);
    } catch (const std::exception&) {
        std::_Exit(1);
    }
}
