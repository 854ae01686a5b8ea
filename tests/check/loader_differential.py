#!/usr/bin/env python3
"""The check held to the genuine loaders, on random trees.

Usage: loader_differential.py --check C --vernudge V --names F --run32 R
           --builds B --compat L --work W [--trees N] [--seed S] [--jobs J]

Builds random trees of i386 libraries and programs, each as 2006 or today
built them: linked against a genuine glibc build (2.3.x or 2.4) or today's,
needing symbols of libc.so.6, libpthread.so.0, librt.so.1, libm.so.6,
libdl.so.2 and the loader at every version they define (GLIBC_PRIVATE
too), stack-protected or not, with thread-local storage or without, bound
now or lazily, with neighbours in the tree at versions of their own. Each
tree is checked as built and as vernudge rewrites it, and every verdict is
held to what each genuine loader does: each library dlopen'ed (RTLD_NOW),
each program started with every symbol bound, with the compatibility
library preloaded and without, under run32 (natively, or under qemu-i386).
Prints every disagreement with the tree, the verdict and the loader's
words, then a count; exits 1 on any disagreement. The seed is fixed unless
given: a new one by hand (--seed $RANDOM) tries other trees.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys

# The builds, as the check names them: release, kind of thread library.
BUILDS = [
    ("2.3.2-nptl", "2.3.2", "nptl"),
    ("2.3.4-nptl", "2.3.4", "nptl"),
    ("2.3.4-linuxthreads-tls", "2.3.4", "linuxthreads-tls"),
    ("2.3.6-nptl", "2.3.6", "nptl"),
    ("2.3.6-linuxthreads-tls", "2.3.6", "linuxthreads-tls"),
    ("2.3.6-linuxthreads", "2.3.6", "linuxthreads"),
    ("2.4-nptl", "2.4", "nptl"),
]
LIBRARIES = ["libc.so.6", "libpthread.so.0", "librt.so.1", "libm.so.6", "libdl.so.2", "ld-linux.so.2"]
# How often a tree's library asks each of glibc's libraries.
LIBRARY_WEIGHTS = [40, 20, 10, 8, 5, 17]
TODAY = "/lib/i386-linux-gnu"
# Trees judged and loaded together, by one probe run per build.
BATCH = 12
CRTBEGIN = subprocess.run(["gcc", "-m32", "-print-file-name=crtbeginS.o"], stdout=subprocess.PIPE, text=True).stdout.strip()
CRTEND = subprocess.run(["gcc", "-m32", "-print-file-name=crtendS.o"], stdout=subprocess.PIPE, text=True).stdout.strip()

PROBE = r"""
#include <dlfcn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>
/* Each library in a process of its own: one that kills its loader (the GNU
 * hash table on an old one) takes no other with it. */
int main(int argc, char **argv)
{
	for (int n = 1; n < argc; ++n) {
		fflush(stdout);
		pid_t child = fork();
		if (child == 0) {
			if (dlopen(argv[n], RTLD_NOW) != NULL)
				printf("ok %s\n", argv[n]);
			else
				printf("refused %s: %s\n", argv[n], dlerror());
			fflush(stdout);
			_exit(0);
		}
		int status;
		waitpid(child, &status, 0);
		if (!WIFEXITED(status))
			printf("refused %s: died of signal %d\n", argv[n], WTERMSIG(status));
	}
	return 0;
}
"""

START = r"""
/* The loader binds everything before it gets here. */
void _start(void)
{
	__asm__ volatile("movl $1, %eax\n\txorl %ebx, %ebx\n\tint $0x80");
}
"""


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          errors="replace", **options)


def must(command, **options):
    done = run(command, **options)
    if done.returncode != 0:
        sys.exit("loader-differential: %s failed:\n%s" % (" ".join(command), done.stdout))
    return done.stdout


def defined_symbols(path):
    """(name, version, is_function) of each symbol PATH defines at a version."""
    symbols = []
    for line in must(["readelf", "--dyn-syms", "-W", path]).splitlines():
        fields = line.split()
        if len(fields) < 8 or fields[6] == "UND" or fields[3] not in ("FUNC", "OBJECT") or "@" not in fields[7]:
            continue
        name, version = re.split("@+", fields[7], maxsplit=1)
        if name != version:
            symbols.append((name, version, fields[3] == "FUNC"))
    return symbols


class Machine:
    """A glibc to build trees against: its libraries and what they define."""

    def __init__(self, name, lib, link, release):
        """LINK: a folder of the C library's start files and libc_nonshared.a, or a compiler to ask."""
        self.name, self.lib, self.release = name, lib, release
        self.start = {}
        for part in ("crti.o", "crtn.o", "libc_nonshared.a"):
            self.start[part] = (os.path.join(link, part) if os.path.isdir(link)
                                else must([link, "-m32", "-print-file-name=" + part]).strip())
        self.nonshared = self.start["libc_nonshared.a"]
        self.by_version = {}
        for library in LIBRARIES:
            versions = {}
            for name_, version, function in defined_symbols(os.path.join(lib, library)):
                versions.setdefault(version, []).append((name_, function))
            self.by_version[library] = sorted((v, sorted(s)) for v, s in versions.items())

    def libraries(self):
        return [os.path.join(self.lib, library) for library in LIBRARIES]


def build_probe(builds, build, work):
    link = os.path.join(builds, build, "link")
    lib = os.path.join(builds, build, "lib")
    source = os.path.join(work, "probe.c")
    with open(source, "w") as out:
        out.write(PROBE)
    gcc = ["gcc", "-m32"]
    crtbegin = must(gcc + ["-print-file-name=crtbegin.o"]).strip()
    crtend = must(gcc + ["-print-file-name=crtend.o"]).strip()
    libgcc = must(gcc + ["-print-libgcc-file-name"]).strip()
    objects = os.path.join(work, "probe-%s.o" % build)
    must(gcc + ["-O2", "-fno-pie", "-fno-stack-protector", "-U_FORTIFY_SOURCE", "-c", "-o", objects, source])
    probe = os.path.join(work, "probe-%s" % build)
    must(gcc + ["-no-pie", "-nostdlib", "-Wl,--hash-style=sysv", "-Wl,-dynamic-linker,/lib/ld-linux.so.2",
                "-o", probe, link + "/crt1.o", link + "/crti.o", crtbegin, objects,
                lib + "/libdl.so.2", lib + "/libc.so.6", link + "/libc_nonshared.a", lib + "/ld-linux.so.2",
                libgcc, crtend, link + "/crtn.o"])
    return probe


class Tree:
    """One random tree: its libraries and program, and how each was made."""

    def __init__(self, number, rng, machines):
        self.number = number
        self.machine = rng.choices(machines, weights=[m.weight for m in machines])[0]
        self.files = []
        count = rng.randint(1, 4)
        for index in range(count):
            self.files.append(self.random_file(rng, "libt%d-%d.so" % (number, index), False))
        if rng.random() < 0.25:
            self.files.append(self.random_file(rng, "prog%d" % number, True))

    def random_file(self, rng, name, program):
        made = {"name": name, "program": program, "refs": [], "neighbours": []}
        for _ in range(rng.randint(1, 5)):
            library = rng.choices(LIBRARIES, weights=LIBRARY_WEIGHTS)[0]
            versions = self.machine.by_version[library]
            if not versions:
                continue
            version, symbols = rng.choice(versions)
            symbol, function = rng.choice(symbols)
            made["refs"].append((library, version, symbol, function and rng.random() < 0.7))
        earlier = [f for f in self.files if not f["program"]]
        for neighbour in earlier:
            if rng.random() < 0.4:
                made["neighbours"].append(neighbour["name"])
        # A glibc built without TLS has no ___tls_get_addr to link against.
        made["tls"] = self.machine.name != "2.3.6-linuxthreads" and rng.random() < 0.2
        made["now"] = rng.random() < 0.5
        # The stack protector's __stack_chk_fail came with 2.4, the fortify
        # checks with 2.3.4: a machine without them built without them.
        release = self.machine.release
        made["guard"] = release >= (2, 4) and rng.random() < 0.3
        made["fortify"] = release >= (2, 3, 4) and rng.random() < 0.15
        made["hash"] = "gnu" if rng.random() < 0.04 else "sysv"
        made["pie"] = program and rng.random() < 0.5
        # Its own versions, for a later neighbour to ask; once in a while it
        # is built again without the second after that neighbour is linked.
        made["versioned"] = not program and rng.random() < 0.4
        made["loses_version"] = made["versioned"] and rng.random() < 0.25
        return made

    def describe(self, made):
        refs = ", ".join("%s@%s of %s%s" % (s, v, l, "" if call else " (address)") for l, v, s, call in made["refs"])
        flags = [k for k in ("tls", "now", "guard", "fortify", "pie", "versioned", "loses_version") if made[k]]
        return "%s (built on %s, %s hash%s%s): %s%s" % (
            made["name"], self.machine.name, made["hash"], ", " if flags else "", ", ".join(flags), refs or "no glibc symbols",
            "; needs " + ", ".join(made["neighbours"]) if made["neighbours"] else "")


def write_source(made, path):
    lines = []
    body = []
    for n, (library, version, symbol, call) in enumerate(made["refs"]):
        alias = "ref%d" % n
        lines.append('__asm__(".symver %s, %s@%s");' % (alias, symbol, version))
        if call:
            lines.append("extern void %s(void);" % alias)
            body.append("\t%s();" % alias)
        else:
            lines.append("extern char %s[];" % alias)
            body.append("\tsink = %s;" % alias)
    for neighbour in made["neighbours"]:
        function = "own_" + re.sub(r"\W", "_", neighbour)
        lines.append("extern int %s(void);" % function)
        body.append("\t%s();" % function)
        if neighbour in made.get("second_of", []):
            lines.append("extern int %s_two(void);" % function)
            body.append("\t%s_two();" % function)
    if made["tls"]:
        lines.append("__thread int local_%s;" % re.sub(r"\W", "_", made["name"]))
        body.append("\t++local_%s;" % re.sub(r"\W", "_", made["name"]))
    own = "own_" + re.sub(r"\W", "_", made["name"])
    text = "\n".join(lines) + "\nvoid *volatile sink;\nint %s_two(void);\n" % own
    text += "int %s(void)\n{\n%s\n\treturn 0;\n}\n" % (own, "\n".join(body))
    # Called through its PLT, as a library calls its own exported functions:
    # the loader looks it up in the library's own hash table.
    text = text.replace("\treturn 0;\n}", "\treturn %s_two();\n}" % own)
    text += "int %s_two(void) { return 2; }\n" % own
    if made["guard"] or made["fortify"]:
        # Something for the stack protector and the fortify checks to guard.
        text += "#include <string.h>\nint guarded_%s(const char *s) { char b[32]; strcpy(b, s); return b[1]; }\n" % own
    if made["program"]:
        text += START
    with open(path, "w") as out:
        out.write(text)


def version_script(made, path, both):
    own = "own_" + re.sub(r"\W", "_", made["name"])
    tag = re.sub(r"\W", "_", made["name"]).upper()
    with open(path, "w") as out:
        out.write("%s_1 { global: %s; local: *; };\n" % (tag, own))
        if both:
            out.write("%s_2 { global: %s_two; } %s_1;\n" % (tag, own, tag))


def build_tree(tree, folder):
    """Builds TREE's files into FOLDER; False where the toolchain refused one."""
    machine = tree.machine
    nonshared = machine.nonshared
    for made in tree.files:
        # A neighbour that versions its symbols is asked for its second version.
        made["second_of"] = [n for n in made["neighbours"]
                             if next(f for f in tree.files if f["name"] == n)["versioned"]]
        source = os.path.join(folder, made["name"] + ".c")
        write_source(made, source)
        command = ["gcc", "-m32", "-O1", "-fPIC", "-nostdlib", "-Wl,--as-needed", "-Wl,-z,defs", "-Wl,-rpath-link=" + folder,
                   "-Wl,--hash-style=" + made["hash"], "-o", os.path.join(folder, made["name"])]
        command += ["-fstack-protector-all"] if made["guard"] else ["-fno-stack-protector"]
        command += ["-D_FORTIFY_SOURCE=2"] if made["fortify"] else ["-U_FORTIFY_SOURCE"]
        if made["now"]:
            command.append("-Wl,-z,now")
        if made["program"]:
            command += ["-nostartfiles", "-e", "_start", "-Wl,-dynamic-linker,/lib/ld-linux.so.2"]
            command += ["-pie"] if made["pie"] else ["-no-pie"]
        else:
            # With the start files a library gets, whose weak references the
            # loader looks up through every library in the scope.
            command += ["-shared", "-Wl,-soname," + made["name"], machine.start["crti.o"], CRTBEGIN]
            if made["versioned"]:
                script = os.path.join(folder, made["name"] + ".map")
                version_script(made, script, True)
                command.append("-Wl,--version-script=" + script)
        command.append(source)
        command += [os.path.join(folder, n) for n in made["neighbours"]]
        command += machine.libraries() + [nonshared]
        if not made["program"]:
            command += [CRTEND, machine.start["crtn.o"]]
        if run(command).returncode != 0:
            return False
    # Each loses its second version after all are linked, against the whole ones.
    whole = os.path.join(folder, ".whole")
    os.makedirs(whole, exist_ok=True)
    for made in tree.files:
        shutil.copyfile(os.path.join(folder, made["name"]), os.path.join(whole, made["name"]))
    for made in tree.files:
        if made["loses_version"]:
            script = os.path.join(folder, made["name"] + ".map")
            version_script(made, script, False)
            command = ["gcc", "-m32", "-O1", "-fPIC", "-nostdlib", "-shared", "-Wl,--hash-style=" + made["hash"],
                       "-Wl,-soname," + made["name"], "-Wl,--version-script=" + script, "-Wl,-rpath-link=" + whole,
                       "-o", os.path.join(folder, made["name"]), machine.start["crti.o"], CRTBEGIN,
                       os.path.join(folder, made["name"] + ".c")]
            command += [os.path.join(whole, n) for n in made["neighbours"]]
            command += machine.libraries() + [nonshared, CRTEND, machine.start["crtn.o"]]
            if run(command).returncode != 0:
                return False
    shutil.rmtree(whole)
    return True


def rewrite(files, folder, into, options):
    """Each of FILES in FOLDER as vernudge rewrites it, into INTO."""
    scratch = os.path.join(into, ".rewrite")
    for start in range(0, len(files), len(options.names)):
        chunk = files[start:start + len(options.names)]
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        for n, name in enumerate(options.names):
            source = os.path.join(folder, chunk[n]) if n < len(chunk) else None
            if source:
                shutil.copyfile(source, os.path.join(scratch, name))
            else:
                open(os.path.join(scratch, name), "w").close()
        done = run([options.run32, options.vernudge], cwd=scratch)
        if done.returncode != 0:
            sys.exit("loader-differential: vernudge failed:\n" + done.stdout)
        for n, name in enumerate(chunk):
            shutil.copyfile(os.path.join(scratch, "patched." + options.names[n]), os.path.join(into, name))
            shutil.copymode(os.path.join(folder, name), os.path.join(into, name))
    shutil.rmtree(scratch, ignore_errors=True)


RELEASE = re.compile(r"^glibc ([0-9.]+)")


def release_key(text):
    return tuple(int(part) for part in text.split("."))


def parse_builds(text):
    """The builds a line names: "glibc 2.3.4 and 2.3.6 with LinuxThreads and on glibc 2.4 with NPTL"."""
    builds = set()
    for group in text.split(" and on "):
        match = re.match(r"^glibc (.*?) with (.*)$", group)
        if not match:
            raise ValueError("no builds in " + repr(text))
        releases = re.split(r", | and ", match.group(1))
        kinds = {"NPTL": {"nptl"}, "LinuxThreads": {"linuxthreads-tls", "linuxthreads"},
                 "LinuxThreads built with TLS": {"linuxthreads-tls"},
                 "LinuxThreads without TLS": {"linuxthreads"}}[match.group(2)]
        for build, release, kind in BUILDS:
            if release in releases and kind in kinds:
                builds.add(build)
    return builds


class Verdict:
    """What the check said of one file, as the loaders must bear it out."""

    def __init__(self, path, lines):
        self.path, self.lines = path, lines
        self.rewrite = None
        self.universal = False
        self.refused = set()
        self.loads = None
        self.compat = False
        self.unread = False
        oldest = newest = None
        without_kinds = set()
        tls = False
        prefix = path + ": "
        for line in lines:
            said = line[len(prefix):]
            if said in ("needs the rewrite", "has had the rewrite", "needs no rewrite"):
                self.rewrite = said
            elif said.startswith("cannot be read") or said.startswith("not a library"):
                self.unread = True
            elif said.startswith("cannot load on glibc 2.3: "):
                self.universal = True
            elif said.startswith("cannot load on "):
                self.refused |= parse_builds(said[len("cannot load on "):].split(": ", 1)[0])
            elif said.startswith("on glibc ") and "it loads in a program that loads " in said:
                builds, condition = said[len("on "):].split(": ", 1)
                # The probe loads libdl.so.2 before libc.so.6, as a program that dlopens on glibc 2.3 must.
                if not condition.endswith("it loads in a program that loads libdl.so.2 before libc.so.6"):
                    self.refused |= parse_builds(builds)
            elif "thread-local storage: a glibc built without it" in said:
                tls = True
            elif said.startswith("can load on glibc "):
                match = re.match(r"^can load on glibc ([0-9.]+)( or later| to ([0-9.]+))"
                                 r"( with the compatibility library preloaded)?(, with (.*), not with (.*))?$", said)
                if not match:
                    raise ValueError("cannot read " + repr(line))
                oldest, newest = match.group(1), match.group(3)
                self.compat = match.group(4) is not None
                if match.group(7):
                    for kind in re.split(r", | or ", match.group(7)):
                        without_kinds |= {"NPTL": {"nptl"}, "LinuxThreads": {"linuxthreads-tls", "linuxthreads"},
                                          "LinuxThreads built with TLS": {"linuxthreads-tls"},
                                          "LinuxThreads without TLS": {"linuxthreads"}}[kind]
        if oldest is not None:
            self.loads = set()
            for build, release, kind in BUILDS:
                if release_key(release) < release_key(oldest):
                    continue
                if newest is not None and release_key(release) > release_key(newest):
                    continue
                if build in self.refused or kind in without_kinds or (tls and kind == "linuxthreads"):
                    continue
                self.loads.add(build)

    def expected(self, build, compat, as_built, neighbour_rewritten):
        """True or False where the verdict tells whether BUILD loads the file; None where it says nothing.
        AS_BUILT: of the tree as built, where NEIGHBOUR_REWRITTEN says that a library it loads from the
        tree needs the rewrite, which the verdict takes as done."""
        if self.unread or self.rewrite is None:
            return None
        twenty_three = not build.startswith("2.4")
        if as_built and (self.rewrite == "needs the rewrite" or neighbour_rewritten):
            # As it stands it asks glibc 2.3 for GLIBC_2.4; the verdict is of the copy.
            return False if twenty_three else None
        if self.universal:
            return False if twenty_three else None
        if self.loads is None:
            # Refused everywhere, for reasons of each build: the lines name them all.
            if build in self.refused:
                return False
            return None
        if build not in self.loads:
            return False
        return compat or not self.compat


def verdicts(options, folder):
    done = run([options.run32, options.check, folder])
    by_file = {}
    for line in done.stdout.splitlines():
        path = line.split(": ", 1)[0]
        by_file.setdefault(path, []).append(line)
    return {os.path.basename(p): Verdict(p, lines) for p, lines in by_file.items() if os.path.dirname(p) == folder}


def loads(options, build, folder, names, programs, compat):
    """The loader's word on each name: (loaded, what it said)."""
    glibc = os.path.join(options.builds, build, "lib")
    environment = ["-E", "LD_PRELOAD=" + (options.compat if compat else "")]
    loader = [os.path.join(glibc, "ld-linux.so.2"), "--library-path", folder + ":" + glibc]
    words = {}
    libraries = [n for n in names if n not in programs]
    if libraries:
        done = run([options.run32] + environment + loader + [options.probe[build]] +
                   [os.path.join(folder, n) for n in libraries], timeout=600)
        for line in done.stdout.splitlines():
            match = re.match(r"^(ok|refused) (\S+)(: (.*))?$", line)
            if match:
                words[os.path.basename(match.group(2))] = (match.group(1) == "ok", match.group(4) or "")
    for name in programs:
        done = run([options.run32] + environment + ["-E", "LD_BIND_NOW=1"] + loader + [os.path.join(folder, name)],
                   timeout=600)
        words[name] = (done.returncode == 0, done.stdout.strip() or "exit status %d" % done.returncode)
    for name in names:
        words.setdefault(name, (False, "the probe said nothing of it"))
    return words


def judge_batch(options, number, trees):
    """Builds, checks and loads a batch of trees; (files compared, loads compared, disagreements)."""
    folder = os.path.join(options.work, "batch%d" % number)
    built, rewritten = os.path.join(folder, "built"), os.path.join(folder, "rewritten")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(built)
    os.makedirs(rewritten)
    kept = []
    for tree in trees:
        if build_tree(tree, built):
            kept.append(tree)
        else:
            # A tree the toolchain refused leaves none of its files.
            for made in tree.files:
                for leftover in (made["name"], made["name"] + ".c", made["name"] + ".map"):
                    if os.path.exists(os.path.join(built, leftover)):
                        os.remove(os.path.join(built, leftover))
    files = [made["name"] for tree in kept for made in tree.files]
    programs = {made["name"] for tree in kept for made in tree.files if made["program"]}
    for name in os.listdir(built):
        if name.endswith(".c") or name.endswith(".map"):
            os.rename(os.path.join(built, name), os.path.join(folder, name))
    rewrite(files, built, rewritten, options)
    said = {"built": verdicts(options, built), "rewritten": verdicts(options, rewritten)}
    made_of = {made["name"]: (tree, made) for tree in kept for made in tree.files}

    def loaded_with(name):
        """The files of the tree that the loader loads with NAME's."""
        seen, todo = set(), list(made_of[name][1]["neighbours"])
        while todo:
            neighbour = todo.pop()
            if neighbour not in seen:
                seen.add(neighbour)
                todo += made_of[neighbour][1]["neighbours"]
        return seen

    neighbour_rewritten = {
        name: any(said["built"].get(n) is not None and said["built"][n].rewrite == "needs the rewrite"
                  for n in loaded_with(name)) for name in files}
    compared = 0
    disagreements = []
    for build, _, _ in BUILDS:
        for compat in (False, True):
            words = {"built": loads(options, build, built, files, programs, compat),
                     "rewritten": loads(options, build, rewritten, files, programs, compat)}
            for name in files:
                for form, verdict_form, as_built in (("built", "built", True), ("rewritten", "built", False),
                                                     ("rewritten", "rewritten", False)):
                    verdict = said[verdict_form].get(name)
                    if verdict is None:
                        continue
                    expected = verdict.expected(build, compat, as_built, neighbour_rewritten[name])
                    if expected is None:
                        continue
                    loaded, word = words[form][name]
                    compared += 1
                    if loaded != expected:
                        tree, made = made_of[name]
                        disagreements.append(
                            "DISAGREE %s %s, %s compatibility library: the check on the %s tree says it %s, "
                            "the loader %s\n  tree %d: %s\n  the check:\n    %s\n  the loader: %s" % (
                                name, build, "with the" if compat else "without the", verdict_form,
                                "loads" if expected else "does not load", "loads it" if loaded else "refuses it",
                                tree.number, "\n    ".join(tree.describe(m) for m in tree.files),
                                "\n    ".join(verdict.lines), word or "(nothing)"))
    if not disagreements and not options.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return len(kept), len(files), compared, disagreements


def main():
    parser = argparse.ArgumentParser()
    for name in ("check", "vernudge", "names", "run32", "builds", "compat", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--trees", type=int, help="how many (600 natively, 200 under an emulator)")
    parser.add_argument("--seed", type=int, default=2006)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--keep", action="store_true", help="keep every batch's folder")
    options = parser.parse_args()
    with open(options.names) as names:
        options.names = names.read().split()
    missing = [b for b, _, _ in BUILDS if not os.path.isdir(os.path.join(options.builds, b, "lib"))]
    if missing:
        print("no genuine glibc build of %s in %s, so the check is not held to the loaders here" %
              (", ".join(missing), options.builds))
        # Where glibc's sources were given, the builds were meant to be there.
        return 1 if os.environ.get("VERNUDGE_GLIBC_SOURCES") else 77
    shutil.rmtree(options.work, ignore_errors=True)
    os.makedirs(options.work)
    options.probe = {b: build_probe(options.builds, b, options.work) for b, _, _ in BUILDS}
    machines = []
    for build, release, _ in BUILDS:
        machine = Machine(build, os.path.join(options.builds, build, "lib"),
                          os.path.join(options.builds, build, "link"), release_key(release))
        # Mostly what 2006's libraries were built on, 2.4; the rest spread.
        machine.weight = 45 if release == "2.4" else 5
        machines.append(machine)
    today = Machine("today's glibc", TODAY, "gcc", (2, 36))
    today.weight = 15
    machines.append(today)
    way = run([options.run32, "--emulator"]).stdout.strip() or "natively"
    if options.trees is None:
        options.trees = 600 if way == "natively" else 200
    rng = random.Random(options.seed)
    trees = [Tree(n, rng, machines) for n in range(options.trees)]
    batches = [trees[n:n + BATCH] for n in range(0, len(trees), BATCH)]
    print("seed %d: %d trees in %d batches, i386 programs %s" % (options.seed, len(trees), len(batches),
                                                                  "under " + way if way != "natively" else way))
    sys.stdout.flush()
    built = files = compared = 0
    disagreements = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=options.jobs) as pool:
        jobs = [pool.submit(judge_batch, options, n, batch) for n, batch in enumerate(batches)]
        for done, job in enumerate(concurrent.futures.as_completed(jobs), 1):
            batch_built, batch_files, batch_compared, batch_disagreements = job.result()
            built += batch_built
            files += batch_files
            compared += batch_compared
            disagreements += batch_disagreements
            for disagreement in batch_disagreements:
                print(disagreement)
            if done % 10 == 0 or done == len(jobs):
                print("%d of %d batches: %d files, %d loads compared, %d disagreements" %
                      (done, len(jobs), files, compared, len(disagreements)))
                sys.stdout.flush()
    print("%d trees (%d that the toolchain refused to link left out), %d files, %d loads held to the verdicts: "
          "%d disagreements" % (built, len(trees) - built, files, compared, len(disagreements)))
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
