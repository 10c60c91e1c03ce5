#pragma once
// The cost table of `make bench`: the plug-in's processing cost in several configurations
// beside peer plug-ins, all rendering the same input in one process, plus the time to open
// and start one instance and the resident memory it adds.
//
// Processing rows: "Velvet" at Quality 1, 3 and 5, then every other reverb mode whose
// reverb is built (a mode whose reverb alone renders silence is a stand-in and gets one
// row for the sources and the echo alone), then the peers. Every row: the plug-in's
// default program with all nine sources unmuted, single-precision processing, the same
// eight-channel input (a peer takes as many channels as it has inputs), best of
// `repeats` runs, each after a stream reset. CPU time is the thread's, taken around the
// processing calls only; the ratio is to the first peer.
//
// Opening: for each plug-in and rate, a child process loads the library, creates, opens
// and starts an instance (wall time), then a second one; resident memory is read from
// /proc before and after each. The child starts from a process that has loaded no
// plug-in, so the first instance includes the library's own pages.
//
// Changes: for every mode and Quality 1..5, the wall time of a "Reverb Mode" change into
// the mode (from the next one) and of a "Random Seed" change in it, each the setting call
// (which rebuilds the reverb) plus the first block after it, best of `repeats`.

#include <string>
#include <vector>

namespace orlune::host {

struct CostTableOptions {
    struct Peer {
        std::string name;
        std::string path;
    };
    std::string plugin;
    std::vector<Peer> peers;  // the first is the reference of the ratio column
    int rate = 48000;
    int block = 512;
    double seconds = 10.0;
    int repeats = 3;
    std::vector<int> openRates{44100, 48000, 96000, 192000};
};

class CostTable {
public:
    explicit CostTable(CostTableOptions options) : options_(std::move(options)) {}
    // Measures and prints both tables to stdout; returns 0, or 1 with a message on stderr
    // when a plug-in cannot be loaded.
    int Run();

private:
    struct OpenFigures {
        double seconds = 0.0;
        double firstMegabytes = 0.0;
        double anotherMegabytes = 0.0;
        bool ok = false;
    };

    struct OpenRow {
        std::string name;
        int rate = 0;
        OpenFigures figures;
    };

    OpenFigures MeasureOpen(const std::string& path, int rate) const;
    void MeasureOpenTable();
    void PrintOpenTable() const;
    int PrintCostTable();
    int PrintChangeTable();

    CostTableOptions options_;
    std::vector<OpenRow> openRows_;
};

}  // namespace orlune::host
