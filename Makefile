# Thin wrapper over CMake; the binaries land in build/.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
MEMORY_BUILD ?= build-memory
PACKAGE_BUILD ?= build-package
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
export DESTDIR

.PHONY: all configure run test sanitize fuzz check-memory bench install install-strip \
        uninstall package clean lint windows windows-test windows-zip

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Configures afresh whenever the flags differ from the last configuration's,
# so that a flag given once does not linger in the cache.
CONFIGURATION = -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
configure:
	@if [ "$$(cat $(BUILD)/.configuration 2>/dev/null)" != '$(CONFIGURATION)' ] || \
	    [ ! -f $(BUILD)/CMakeCache.txt ]; then \
	  rm -f $(BUILD)/CMakeCache.txt && \
	  cmake -S . -B $(BUILD) $(CONFIGURATION) && \
	  echo '$(CONFIGURATION)' > $(BUILD)/.configuration; \
	fi

# The goals a fresh machine starts with, and those that need more than the
# build, first install the Debian packages they need that are missing
# (tools/install-packages), as an explicit step; a plain make installs
# nothing. QUIP_NO_INSTALL=1 skips the step, for systems set up by hand.
INSTALL_PACKAGES = @[ -n "$(QUIP_NO_INSTALL)" ] || tools/install-packages
BUILD_ALL = @$(MAKE) --no-print-directory all

# The build makes build/fortunes.db from data/quotations.
run:
	$(INSTALL_PACKAGES) build
	$(BUILD_ALL)
	cd $(BUILD) && ./quip

test:
	$(INSTALL_PACKAGES) test
	$(BUILD_ALL)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DQUIP_SANITIZE=ON -DQUIP_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUIP_FUZZ=ON -DBUILD_TESTING=OFF -DQUIP_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The end-to-end suites with every run of quip and quip-db under memcheck
# (a dynamically linked build: memcheck cannot watch a static one's heap).
VALGRIND ?= valgrind -q --error-exitcode=1 --suppressions=$(CURDIR)/tests/valgrind.supp \
  --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite
check-memory:
	cmake -S . -B $(MEMORY_BUILD) -DQUIP_STATIC=OFF $(CMAKE_FLAGS)
	cmake --build $(MEMORY_BUILD) -j $(JOBS)
	cd $(MEMORY_BUILD) && QUIP_TEST_WRAPPER="$(VALGRIND)" \
	  ctest --output-on-failure -j $(JOBS) -L memcheck

bench:
	$(INSTALL_PACKAGES) bench
	$(BUILD_ALL)
	bench/run $(BUILD)

# PREFIX is fixed when the build is configured (the launcher and the shell
# snippet name the installed paths); DESTDIR is honoured by cmake --install,
# and recorded for make uninstall, with the folders that the install creates
# (found by a first install into a scratch folder), so that make uninstall
# removes them again: under a PREFIX of quip's own, nothing is left.
INSTALL_PROBE = $(abspath $(BUILD))/install-probe
define record_install
  rm -rf $(INSTALL_PROBE) && DESTDIR=$(INSTALL_PROBE) cmake --install $(BUILD) >/dev/null
  sed 's|/[^/]*$$||' $(BUILD)/install_manifest.txt | sort -u | while read -r dir; do \
    while [ -n "$$dir" ] && [ ! -d "$(DESTDIR)$$dir" ]; do echo "$$dir"; dir=$${dir%/*}; done; \
  done | cat - $(BUILD)/install_new_folders 2>/dev/null | sort -ur > $(BUILD)/install_new_folders.next
  mv $(BUILD)/install_new_folders.next $(BUILD)/install_new_folders && rm -rf $(INSTALL_PROBE)
  printf '%s\n' '$(DESTDIR)' > $(BUILD)/install_destdir
endef

install: all
	@$(record_install)
	cmake --install $(BUILD)

install-strip: all
	@$(record_install)
	cmake --install $(BUILD) --strip

# Removes exactly the files of the last install, under the DESTDIR it was
# given, then every folder left empty inside a folder named quip, and the
# folders that the install created, once empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "nothing installed from $(BUILD)"; exit 1; }
	@destdir=$$(cat $(BUILD)/install_destdir 2>/dev/null); \
	if [ -n "$(DESTDIR)" ] && [ "$(DESTDIR)" != "$$destdir" ]; then \
	  echo "the last install from $(BUILD) was to DESTDIR='$$destdir', not '$(DESTDIR)'" >&2; \
	  exit 1; \
	fi; \
	sed "s|^|$$destdir|" $(BUILD)/install_manifest.txt | xargs -d '\n' rm -fv && \
	sed 's|/[^/]*$$||' $(BUILD)/install_manifest.txt | sort -ur | while read -r dir; do \
	  while case "$$dir/" in */quip/*) true ;; *) false ;; esac; do \
	    rmdir -v --ignore-fail-on-non-empty "$$destdir$$dir"; dir=$${dir%/*}; \
	  done; \
	done && \
	sed "s|^|$$destdir|" $(BUILD)/install_new_folders 2>/dev/null | \
	  xargs -r -d '\n' rmdir -v --ignore-fail-on-non-empty 2>/dev/null; \
	rm -f $(BUILD)/install_manifest.txt $(BUILD)/install_destdir $(BUILD)/install_new_folders

# A Debian package, build-package/quip_VERSION_ARCH.deb, made from debian/
# by dpkg-buildpackage in a copy of the tree there (it writes into the tree
# it builds and beside it). Its files carry the date of debian/changelog, so
# that two builds of a commit give the same package wherever they are made.
# The copy is handed the cached SQLite amalgamation as sqlite/ (the package
# build fetches nothing); without one, quip embeds the system's library.
package:
	$(INSTALL_PACKAGES) package
	rm -rf $(PACKAGE_BUILD) && mkdir -p $(PACKAGE_BUILD)/source
	tar -c --exclude=./.git --exclude='./build*' --exclude=./$(PACKAGE_BUILD) . | \
	  tar -x -C $(PACKAGE_BUILD)/source
	@if sqlite=$$(tools/fetch-sqlite-source); then cp -r "$$sqlite" $(PACKAGE_BUILD)/source/sqlite; \
	else echo "package: quip embeds the system's SQLite instead"; fi
	cd $(PACKAGE_BUILD)/source && dpkg-buildpackage --build=binary --no-sign --jobs-try=$(JOBS)
	@ls $(PACKAGE_BUILD)/quip_*.deb

# The SQLite source that the builds share is cached outside the tree, and stays.
clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(MEMORY_BUILD) $(PACKAGE_BUILD) $(WINDOWS_BUILD) \
	  build-offline

# The files to check are the tracked ones, so that a new file is checked
# without being named here.
C_FILES = $(shell git ls-files '*.cpp' '*.h' '*.c')
CXX_SOURCES = $(filter %.cpp,$(C_FILES))
PYTHON_FILES = $(shell git ls-files '*.py')
# The shell scripts: those whose first line runs sh or bash, and the bash
# completions; the snippet's template is sh.
SHELL_SCRIPTS = $(shell git ls-files -z | xargs -0 awk 'FNR == 1 && /^\#!.*[\/ ](ba)?sh$$/ { print FILENAME } { nextfile }')
lint:
	$(INSTALL_PACKAGES) lint
	@$(MAKE) --no-print-directory configure
	clang-format --dry-run --Werror $(C_FILES)
	clang-tidy --quiet -p $(BUILD) $(filter-out fuzz/% tests/windows/% %_windows.cpp,$(CXX_SOURCES))
	# The Windows tests, built by their own project (make windows-test); the
	# Windows key wait is checked by the cross-compiler's warnings.
	clang-tidy --quiet tests/windows/quip_windows_test.cpp -- -std=c++17 -Itests -DQUIP_EXE='""' \
	  -DRAND_PROBE_EXE='""' -DWINE='""' -DMINGW_OBJDUMP='""' -DWINE_PREFIX='""'
	# The fuzz targets are built only with clang, so the build's compile commands lack them.
	clang-tidy --quiet $(filter fuzz/%,$(CXX_SOURCES)) -- -std=c++17 -Isrc -Isrc/shared -Isrc/quip_db
	# The collection's tools and their tests, and the benchmark's script;
	# the shell scripts.
	pycodestyle --max-line-length=100 $(PYTHON_FILES)
	pyflakes3 $(PYTHON_FILES)
	shellcheck $(SHELL_SCRIPTS) $(shell git ls-files '*.bash-completion')
	shellcheck --shell=sh packaging/quip.sh.in

# quip for Windows: build-windows/quip.exe, cross-built with MinGW-w64 and
# linked statically with the SQLite amalgamation that the Linux build links
# too (made of Debian's source package, cached by tools/fetch-sqlite-source;
# see cmake/windows.cmake); windows-test runs its cases under wine, and
# windows-zip packs it with the bundled database (WINDOWS_COLLECTION, made by
# the Linux build when missing), reproducibly.
WINDOWS_BUILD ?= build-windows
WINDOWS_COLLECTION ?= $(BUILD)/fortunes.db
windows:
	$(INSTALL_PACKAGES) windows
	sqlite=$$(tools/fetch-sqlite-source) && \
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DQUIP_SQLITE_AMALGAMATION="$$sqlite" \
	  -DQUIP_COLLECTION_DB=$(abspath $(WINDOWS_COLLECTION)) $(CMAKE_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

windows-test: windows
	$(INSTALL_PACKAGES) test windows
	cmake -S tests/windows -B $(WINDOWS_BUILD)/tests -DQUIP_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD))
	cmake --build $(WINDOWS_BUILD)/tests -j $(JOBS)
	cd $(WINDOWS_BUILD)/tests && ctest --output-on-failure -j $(JOBS)

windows-zip: windows
	@[ -f $(WINDOWS_COLLECTION) ] || $(MAKE) all
	$(if $(SOURCE_DATE_EPOCH),SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH)) \
	  cmake --build $(WINDOWS_BUILD) --target zip
