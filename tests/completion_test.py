#!/usr/bin/env python3
"""Drives the bash or zsh completions of quip and quip-db in a real
interactive shell on a pseudo-terminal: types each command line of a table
followed by a tab, records what the completion offers (COMPREPLY in bash,
the matches given to compadd in zsh) and compares it.

    completion_test.py bash|zsh PACKAGING_DIR

Exit status 77, which CTest reports as skipped, when the shell or
bash-completion is not installed.
"""

import os
import pty
import select
import shutil
import signal
import sys
import tempfile
import time

SKIPPED = 77
BASH_COMPLETION = '/usr/share/bash-completion/bash_completion'

# The files every line is completed among.
FIXTURE_DIRECTORIES = ['sub dir', 'sub dir/deep', 'other']
FIXTURE_FILES = ['my quotes.txt', 'notes.txt', 'fortunes.db', 'old.db',
                 'sub dir/inner.db', 'sub dir/inner.txt']

ALL_FILES = ['fortunes.db', 'my quotes.txt', 'notes.txt', 'old.db', 'other',
             'sub dir']
DATABASES = ['fortunes.db', 'old.db', 'other', 'sub dir']
COMMANDS = ['build', 'check', 'export', 'search', 'stats']

# Each case: the line typed (the cursor at its end), then what bash offers.
BASH_CASES = [
    # quip-db: its commands and top-level options.
    ('quip-db ', COMMANDS),
    ('quip-db s', ['search', 'stats']),
    ('quip-db --', ['--help', '--version']),
    ('quip-db --help ', COMMANDS),
    # Options per command.
    ('quip-db build -', ['--force', '--help', '--output', '--user', '-f', '-h', '-o']),
    ('quip-db build --f', ['--force']),
    ('quip-db build --u', ['--user']),
    ('quip-db search -', ['--help', '--ignore-case', '-h', '-i']),
    ('quip-db check -', ['--help', '-h']),
    ('quip-db stats --', ['--help']),
    ('quip-db frobnicate ', []),
    # build's SOURCE: any file, names with spaces, directories on the way.
    ('quip-db build ', ALL_FILES),
    ('quip-db build my\\ ', ['my quotes.txt']),
    ('quip-db build "my ', ['my quotes.txt']),
    ('quip-db build sub\\ dir/', ['sub dir/deep', 'sub dir/inner.db', 'sub dir/inner.txt']),
    ('quip-db build -f notes.txt n', ['notes.txt']),
    # build's --output FILE in each form.
    ('quip-db build -o ', ALL_FILES),
    ('quip-db build --output=', ALL_FILES),
    ('quip-db build --output=o', ['old.db', 'other']),
    ('quip-db build --out o', ['old.db', 'other']),
    ('quip-db build -fo o', ['old.db', 'other']),
    ('quip-db build -o sub\\ ', ['sub dir']),
    ('quip-db build --force=', []),
    # A database FILE: .db files and directories, then nothing more.
    ('quip-db check ', DATABASES),
    ('quip-db check sub\\ ', ['sub dir']),
    ('quip-db stats sub\\ dir/', ['sub dir/deep', 'sub dir/inner.db']),
    ('quip-db export old.db ', []),
    ('quip-db check -- ', DATABASES),
    # search: the PATTERN is the user's, the FILE after it a database.
    ('quip-db search ', []),
    ('quip-db search -i ', []),
    ('quip-db search love ', DATABASES),
    ('quip-db search -i love o', ['old.db', 'other']),
    ('quip-db search "a b" sub\\ ', ['sub dir']),
    ('quip-db search love old.db ', []),
    ('quip-db search -- -x ', DATABASES),
    # quip: its five options, each until given; -l and -s exclude each other.
    ('quip ', ['-h', '-l', '-n', '-s', '-w']),
    ('quip -', ['-h', '-l', '-n', '-s', '-w']),
    ('quip -l ', ['-h', '-n', '-w']),
    ('quip -s -n ', []),
    ('quip -s -n 80 ', ['-h', '-w']),
    ('quip -w -h ', ['-l', '-n', '-s']),
]

# The same for zsh, which offers the names quoted as they are inserted and a
# directory's entries without its path; a third item is the line as Tab
# leaves it.
ZSH_ALL_FILES = ['fortunes.db', 'my\\ quotes.txt', 'notes.txt', 'old.db', 'other',
                 'sub\\ dir']
ZSH_DATABASES = ['fortunes.db', 'old.db', 'other', 'sub\\ dir']
ZSH_CASES = [
    ('quip-db ', COMMANDS),
    ('quip-db s', ['search', 'stats']),
    ('quip-db -', ['--help', '--version', '-h']),
    ('quip-db build -', ['--force', '--help', '--output', '--user', '-f', '-h', '-o']),
    ('quip-db search -', ['--help', '--ignore-case', '-h', '-i']),
    ('quip-db check -', ['--help', '-h']),
    ('quip-db frobnicate ', []),
    ('quip-db build ', ZSH_ALL_FILES),
    ('quip-db build my\\ ', ['my\\ quotes.txt']),
    ('quip-db build sub\\ dir/', ['deep', 'inner.db', 'inner.txt']),
    ('quip-db build -o ', ZSH_ALL_FILES),
    ('quip-db build --u', ['--user'], 'quip-db build --user '),
    ('quip-db build --output=o', ['old.db', 'other']),
    ('quip-db check ', ZSH_DATABASES),
    ('quip-db stats sub\\ dir/', ['deep', 'inner.db']),
    # After the last operand nothing is offered, so Tab leaves the line as it is
    # (offering the options there inserted their common '-').
    ('quip-db export old.db ', [], 'quip-db export old.db '),
    ('quip-db check -- old.db ', [], 'quip-db check -- old.db '),
    ('quip-db search love ', ZSH_DATABASES),
    ('quip-db search love old.db ', [], 'quip-db search love old.db '),
    ('quip-db search -i love old.db ', [], 'quip-db search -i love old.db '),
    ('quip-db export old.db -', ['--help', '-h']),
    ('quip -', ['-h', '-l', '-n', '-s', '-w']),
    ('quip -l -', ['-h', '-n', '-w']),
]

BASH_SETUP = r'''
. {bash_completion}
. {packaging}/quip-db.bash-completion
. {packaging}/quip.bash-completion
# Records what a completion function left in COMPREPLY.
__record() {{
  local function=$1
  shift
  "$function" "$@"
  printf '%s\n' "${{COMPREPLY[@]}}" > {out}.part
  mv {out}.part {out}
}}
__record_quip_db() {{ __record _quip_db "$@"; }}
__record_quip() {{ __record _quip "$@"; }}
complete -F __record_quip_db quip-db
complete -F __record_quip quip
bind 'set bell-style none'
echo ready > {ready}
'''

ZSH_SETUP = r'''
fpath=({functions} $fpath)
autoload -Uz compinit
compinit -u -D
# Records the matches the completion functions add.
compadd() {{
  local word
  for word in "$@"; do
    case $word in
      -|--) break ;;
      -[OAD]) builtin compadd "$@"; return ;;
    esac
  done
  local -a __matches
  builtin compadd -A __matches "$@"
  (( $#__matches )) && print -rl -- $__matches >> {out}.part
  builtin compadd "$@"
}}
__complete_recorded() {{
  : > {out}.part
  zle complete-word
  print -r -- $BUFFER > {out}.line
  mv {out}.part {out}
}}
zle -N __complete_recorded
bindkey '^I' __complete_recorded
unsetopt beep
echo ready > {ready}
'''


class Shell:
    """An interactive shell on a pseudo-terminal."""

    def __init__(self, argv, directory, environment):
        self.pid, self.terminal = pty.fork()
        if self.pid == 0:
            os.chdir(directory)
            os.execve(argv[0], argv, environment)
        self.screen = b''

    def type(self, text):
        os.write(self.terminal, text.encode())

    def wait_for(self, path, seconds=20):
        """Reads the terminal until path exists; False after seconds."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if os.path.exists(path):
                return True
            ready, _, _ = select.select([self.terminal], [], [], 0.05)
            if ready:
                try:
                    self.screen += os.read(self.terminal, 65536)
                except OSError:
                    return os.path.exists(path)
        return False

    def close(self):
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.terminal)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('bash', 'zsh'):
        print('usage: completion_test.py bash|zsh PACKAGING_DIR', file=sys.stderr)
        return 2
    shell_name = sys.argv[1]
    packaging = os.path.abspath(sys.argv[2])
    shell = shutil.which(shell_name)
    if shell is None:
        print(f'SKIP: {shell_name} is not installed')
        return SKIPPED
    if shell_name == 'bash' and not os.path.isfile(BASH_COMPLETION):
        print(f'SKIP: bash-completion is not installed ({BASH_COMPLETION} is missing)')
        return SKIPPED

    with tempfile.TemporaryDirectory() as scratch:
        files = os.path.join(scratch, 'files')
        os.mkdir(files)
        for directory in FIXTURE_DIRECTORIES:
            os.mkdir(os.path.join(files, directory))
        for name in FIXTURE_FILES:
            open(os.path.join(files, name), 'w').close()
        out = os.path.join(scratch, 'offered')
        ready = os.path.join(scratch, 'ready')
        environment = {'HOME': scratch, 'PATH': '/usr/bin:/bin', 'TERM': 'xterm',
                       'LC_ALL': 'C.UTF-8', 'INPUTRC': '/dev/null', 'ZDOTDIR': scratch,
                       'PS1': '$ '}
        if shell_name == 'bash':
            argv = [shell, '--norc', '--noprofile', '-i']
            setup = BASH_SETUP.format(bash_completion=BASH_COMPLETION, packaging=packaging,
                                      out=out, ready=ready)
            cases = BASH_CASES
        else:
            functions = os.path.join(scratch, 'functions')
            os.mkdir(functions)
            for program in ('quip', 'quip-db'):
                shutil.copy(os.path.join(packaging, program + '.zsh-completion'),
                            os.path.join(functions, '_' + program))
            argv = [shell, '-f', '-i']
            setup = ZSH_SETUP.format(functions=functions, out=out, ready=ready)
            cases = ZSH_CASES

        session = Shell(argv, files, environment)
        failures = 0
        try:
            session.type(setup)
            if not session.wait_for(ready):
                screen = session.screen.decode(errors='replace')
                print(f'FAIL: {shell_name} did not start:\n{screen}')
                return 1
            for line, expected, *after_tab in cases:
                if os.path.exists(out):
                    os.remove(out)
                session.type(line + '\t')
                if not session.wait_for(out):
                    print(f'FAIL: {line!r}: no completion ran')
                    failures += 1
                    session.type('\x15')
                    continue
                with open(out, encoding='utf-8') as offered_file:
                    offered = sorted(set(filter(None, offered_file.read().split('\n'))))
                # Ctrl-U empties the line for the next case.
                session.type('\x15')
                if offered != sorted(expected):
                    print(f'FAIL: {line!r}\n  expected: {sorted(expected)}\n  got:      {offered}')
                    failures += 1
                    continue
                if after_tab:
                    with open(out + '.line', encoding='utf-8') as line_file:
                        left = line_file.read().rstrip('\n')
                    if left != after_tab[0]:
                        print(f'FAIL: {line!r}: Tab left {left!r}, expected {after_tab[0]!r}')
                        failures += 1
                        continue
                print(f'ok: {line!r}')
        finally:
            session.close()
    if failures:
        print(f'{failures} of {len(cases)} cases failed')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
