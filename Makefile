# Entry points: `make test`, `make demo`, `make bench` and `make install`. Each installs missing
# Debian packages first (`make install` and `make install-user` only those the plug-in needs).
# `make` alone only prints them: it installs and builds nothing.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_INST ?= build-install
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: help deps deps-plugin configure build test demo bench sanitize soak plugin install install-user \
        uninstall uninstall-user fuzz fuzz-deps clean
.DEFAULT_GOAL := help

help:
	@echo "Orlune: make one of these (README.md has the details)"
	@echo "  make install         build the plug-in alone and install it for every user (as root)"
	@echo "  make install-user    the same for the current user only, into ~/.lxvst"
	@echo "  make demo            render audio through the plug-in with the command-line host"
	@echo "  make test            build everything and run every test through CTest"
	@echo "  make build           build everything (plug-in, host, tests, benchmarks) into build/"
	@echo "  make bench           print the cost table, beside the peer reverbs"
	@echo "  make sanitize        build and test again with AddressSanitizer and UBSan"
	@echo "  make fuzz            run the chunk fuzzer for FUZZ_SECONDS (default 60)"
	@echo "  make uninstall       remove the installed plug-in (uninstall-user: the user's)"
	@echo "Each installs any missing Debian packages first: install and install-user only those"
	@echo "the plug-in needs, the others also what the tests, benchmarks and demo need."

deps:
	@scripts/install-deps.sh all

deps-plugin:
	@scripts/install-deps.sh plugin

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# AddressSanitizer + UndefinedBehaviorSanitizer build and tests, in a folder of its own.
sanitize: deps
	cmake -S . -B $(BUILD_SAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLUNE_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The long form of the host's-worst-day battery: every preset at every rate and block size,
# minutes of automation per mode (not part of CI).
soak: build
	cd $(BUILD) && ORLUNE_SOAK=1 ./tests/plugin/battery/orlune_tests_battery

# The plug-in alone, without tests, benchmarks or tools, in a folder of its own.
plugin: deps-plugin
	cmake -S . -B $(BUILD_INST) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORLUNE_TESTS=OFF -DORLUNE_BENCH=OFF
	cmake --build $(BUILD_INST) -j $(JOBS) --target orlune_vst

# Installs the plug-in where Linux hosts look for VST2 plug-ins: $(PREFIX)/lib/lxvst for
# everyone (DESTDIR for packaging), or ~/.lxvst for the current user. The uninstall targets
# remove the file again (and the folder when it is left empty).
PREFIX ?= /usr/local
SYSTEM_DIR := $(DESTDIR)$(PREFIX)/lib/lxvst
USER_DIR   := $(HOME)/.lxvst
install: plugin
	install -d $(SYSTEM_DIR)
	install -m 644 $(BUILD_INST)/plugin/Orlune.so $(SYSTEM_DIR)/Orlune.so
	@echo "Installed $(SYSTEM_DIR)/Orlune.so"

install-user: plugin
	install -d $(USER_DIR)
	install -m 644 $(BUILD_INST)/plugin/Orlune.so $(USER_DIR)/Orlune.so
	@echo "Installed $(USER_DIR)/Orlune.so (add $(USER_DIR) to the host's VST2 folders if it does not scan it)"

uninstall:
	rm -f $(SYSTEM_DIR)/Orlune.so
	[ ! -d $(SYSTEM_DIR) ] || rmdir --ignore-fail-on-non-empty $(SYSTEM_DIR)

uninstall-user:
	rm -f $(USER_DIR)/Orlune.so
	[ ! -d $(USER_DIR) ] || rmdir --ignore-fail-on-non-empty $(USER_DIR)

# Builds the plug-in and the host alone (no tests or benchmarks), then renders the demo
# through the plug-in into out/.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target orlune_vst orlune-host
	@scripts/demo.sh $(BUILD)

# Builds the benchmarks, the plug-in and the host, then prints the cost table: the plug-in in
# several configurations beside the peer reverbs (Debian's dragonfly-reverb-vst), all on the
# same input in one run of the host, with the time and memory it takes to open an instance.
PEERS := --peer "Dragonfly Hall=/usr/lib/lxvst/DragonflyHallReverb-vst.so" \
         --peer "Dragonfly Room=/usr/lib/lxvst/DragonflyRoomReverb-vst.so"
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target orlune_vst orlune-host \
	  $$(cmake --build $(BUILD) --target help | sed -n 's/^\(bench_[a-z_]*\):.*/\1/p')
	$(BUILD)/tools/orlune-host $(BUILD)/plugin/Orlune.so --cost-table --seconds 10 $(PEERS)

# libFuzzer run over the chunk reader (clang with its fuzzer runtime, installed by the
# target's own step), FUZZ_SECONDS long, on the plug-in's parameter table and presets;
# new inputs go to $(BUILD)/fuzz/corpus and findings to $(BUILD)/fuzz/, the seeds stay in
# tests/framework/fuzz/corpus.
FUZZ_SECONDS ?= 60

fuzz-deps:
	@scripts/install-deps.sh fuzz

fuzz: fuzz-deps
	@mkdir -p $(BUILD)/fuzz/corpus
	clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. -Itests \
	  framework/*.cpp plugin/OrluneParameters.cpp plugin/OrlunePresets.cpp tests/common/ChunkProperty.cpp \
	  tests/framework/fuzz/ChunkFuzzer.cpp -o $(BUILD)/fuzz/chunk-fuzzer
	$(BUILD)/fuzz/chunk-fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -artifact_prefix=$(BUILD)/fuzz/ $(BUILD)/fuzz/corpus tests/framework/fuzz/corpus

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_INST)
