# Thin wrapper over CMake; the binaries land in build/.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all configure run test sanitize fuzz check-memory bench install clean lint $(BUILD)/fortunes.db

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

# The bundled collection, rebuilt when missing, older than its source, or
# not a conforming database (a run without one leaves an empty file).
$(BUILD)/fortunes.db: data/quotations | all
	@$(BUILD)/quip-db check $@ >/dev/null 2>&1 && [ $@ -nt data/quotations ] || \
	  $(BUILD)/quip-db build --force -o $@ data/quotations

run: all $(BUILD)/fortunes.db
	cd $(BUILD) && ./quip

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DQUIP_SANITIZE=ON -DQUIP_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUIP_FUZZ=ON -DQUIP_TESTS=OFF -DQUIP_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The end-to-end suites with every run of quip and quip-db under memcheck
# (a dynamically linked build: memcheck cannot watch a static one's heap).
MEMORY_BUILD ?= build-memory
VALGRIND ?= valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite
check-memory:
	cmake -S . -B $(MEMORY_BUILD) -DQUIP_STATIC=OFF $(CMAKE_FLAGS)
	cmake --build $(MEMORY_BUILD) -j $(JOBS)
	cd $(MEMORY_BUILD) && QUIP_TEST_WRAPPER="$(VALGRIND)" \
	  ctest --output-on-failure -j $(JOBS) -R '^(Quip|QuipDb|QuipDbBuild|QuipDbReports|QuipDbCheck|BrokenDatabase)\.'

bench: all
	bench/run $(BUILD)

install: all $(BUILD)/fortunes.db
	cmake --install $(BUILD) --prefix $(PREFIX)
	install -d $(DESTDIR)$(PREFIX)/share/quip
	install -m 644 $(BUILD)/fortunes.db $(DESTDIR)$(PREFIX)/share/quip/fortunes.db

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)

lint: configure
	clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h
	clang-tidy --quiet -p $(BUILD) src/*.cpp tests/*.cpp
