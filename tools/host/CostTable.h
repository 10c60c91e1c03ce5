#pragma once
// The cost table of `make bench`: the plug-in's processing cost in several configurations
// beside peer plug-ins, all rendering the same input in one process, plus the time to open
// and start one instance and the resident memory it adds.
//
// Processing rows: "Velvet" at Quality 1, 3 and 5, then every other reverb mode whose
// reverb is built (a mode whose reverb alone renders silence is a stand-in and gets one
// row for the sources and the echo alone), then the peers. Every row: the plug-in's
// default program, single-precision processing, the same eight-channel input (a peer
// takes as many channels as it has inputs), best of `repeats` runs, each after a stream
// reset. CPU time is the thread's, taken around the processing calls only. The first
// table: all nine sources at the options' rate and block, the ratio to the first peer, and
// each row's cost in 64- and 32-frame blocks relative to its own cost there. The second:
// the rows at 96000 and 192000 Hz and with 1 and 8 sources, each relative to the first
// peer in the same setting. Each instance is started at the block size it renders.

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

    // A column of the processing tables: the rate, the block size and how many sources sound.
    struct Setting {
        int rate = 48000;
        int block = 512;
        int sources = 9;
    };
    // A row of the processing tables: a mode at a Quality, or a peer.
    struct ProcessingRow {
        std::string name;
        int mode = -1;  // -1 for a peer
        int quality = 3;
        size_t peer = 0;
    };

    OpenFigures MeasureOpen(const std::string& path, int rate) const;
    // The rows: which modes are built decides whether a mode gets a row of its own.
    bool FindRows();
    // CPU seconds per second of audio of every row in every setting (rows by settings),
    // all instances open together and rendered round by round; empty when one fails.
    std::vector<std::vector<double>> Measure(const std::vector<Setting>& settings) const;
    void MeasureOpenTable();
    void PrintOpenTable() const;
    int PrintCostTable();
    int PrintChangeTable();

    CostTableOptions options_;
    std::vector<OpenRow> openRows_;
    std::vector<ProcessingRow> rows_;
    size_t firstPeer_ = 0;
};

}  // namespace orlune::host
