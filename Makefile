# Entry points: `make test`, `make demo` and `make bench`. Each installs missing Debian packages first.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: deps configure build test demo bench sanitize soak install install-user fuzz fuzz-deps clean

deps:
	@scripts/install-deps.sh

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

# Installs the plug-in where Linux hosts look for VST2 plug-ins: $(PREFIX)/lib/lxvst for
# everyone (DESTDIR for packaging), or ~/.lxvst for the current user.
PREFIX ?= /usr/local
install: build
	install -d $(DESTDIR)$(PREFIX)/lib/lxvst
	install -m 644 $(BUILD)/plugin/Orlune.so $(DESTDIR)$(PREFIX)/lib/lxvst/Orlune.so

install-user: build
	install -d $(HOME)/.lxvst
	install -m 644 $(BUILD)/plugin/Orlune.so $(HOME)/.lxvst/Orlune.so

# Builds the plug-in and the host, then renders the demo through the plug-in into out/.
demo: build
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
FUZZ_PACKAGES := clang libclang-rt-14-dev

fuzz-deps:
	@scripts/install-deps.sh $(FUZZ_PACKAGES)

fuzz: fuzz-deps
	@mkdir -p $(BUILD)/fuzz/corpus
	clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. -Itests \
	  framework/*.cpp plugin/OrluneParameters.cpp plugin/OrlunePresets.cpp tests/common/ChunkProperty.cpp \
	  tests/framework/fuzz/ChunkFuzzer.cpp -o $(BUILD)/fuzz/chunk-fuzzer
	$(BUILD)/fuzz/chunk-fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -artifact_prefix=$(BUILD)/fuzz/ $(BUILD)/fuzz/corpus tests/framework/fuzz/corpus

clean:
	rm -rf $(BUILD) $(BUILD_SAN)
