"""A private PostgreSQL server for the extension's tests, with the extension installed.

The extension is installed by the build's own install rules (cmake --install --component postgres)
under a staging root, beside a copy of the server's binary: the server finds its share and library
folders relative to its binary, as for any temporary install, so it sees the staged extension and
nothing on the machine is written. The cluster lives in a temporary folder with its Unix socket,
and the server runs as the postgres user when the tests run as root (the server refuses root).

The server is stopped however the tests end: by stop(), at interpreter exit, and, should the test
process be killed, by the signal the kernel sends the server when its parent dies.
"""

import atexit
import ctypes
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

PR_SET_PDEATHSIG = 1


def pg_config(item):
    return subprocess.run(["pg_config", "--" + item], check=True, capture_output=True, text=True).stdout.strip()


class SqlError(Exception):
    """A statement failed; the message is psql's standard error."""


class Server:
    def __init__(self, build_dir, settings=None, preload=False):
        self.build_dir = build_dir
        self.root = tempfile.mkdtemp(prefix="quorvel-pg-")
        os.chmod(self.root, 0o755)
        self.socket_dir = os.path.join(self.root, "socket")
        self.data_dir = os.path.join(self.root, "data")
        self.log_path = os.path.join(self.root, "server.log")
        self.port = 5432  # the socket is in a folder of its own, so no other server shares its name
        self.process = None
        self.user = None
        if os.geteuid() == 0:
            entry = pwd.getpwnam("postgres")
            self.user = (entry.pw_uid, entry.pw_gid)
        atexit.register(self.stop)
        try:
            self._stage()
            self._initdb(settings or {}, preload)
            self.start()
        except BaseException:
            self.stop()
            raise

    # -- setting up ---------------------------------------------------------------------------

    def _stage(self):
        stage = os.path.join(self.root, "install")
        env = dict(os.environ, DESTDIR=stage)
        subprocess.run(["cmake", "--install", self.build_dir, "--component", "postgres"], env=env, check=True,
                       capture_output=True)
        bindir, libdir, sharedir = pg_config("bindir"), pg_config("pkglibdir"), pg_config("sharedir")
        staged_bin = stage + bindir
        os.makedirs(staged_bin, exist_ok=True)
        # A copy, not a link: the server resolves links to find where it really lies.
        shutil.copy2(os.path.join(bindir, "postgres"), staged_bin)
        self.postgres = os.path.join(staged_bin, "postgres")
        self.initdb = os.path.join(bindir, "initdb")
        self.sharedir = sharedir
        for system, staged in ((libdir, stage + libdir), (sharedir, stage + sharedir)):
            self._link_missing(system, staged)
        self.staged_pkglibdir = stage + libdir
        self.demo = stage + sharedir + "/quorvel/refdata/demo"
        for folder, _, files in os.walk(stage):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, os.stat(path).st_mode | 0o444)

    @staticmethod
    def _link_missing(system, staged):
        """Links into staged everything of system that the install did not put there."""
        os.makedirs(staged, exist_ok=True)
        for name in os.listdir(system):
            source, target = os.path.join(system, name), os.path.join(staged, name)
            if os.path.isdir(source) and not os.path.islink(source) and os.path.isdir(target):
                Server._link_missing(source, target)
            elif not os.path.lexists(target):
                os.symlink(source, target)

    def _as_server_user(self):
        uid_gid = self.user

        def demote():
            if uid_gid:
                os.setgroups([])
                os.setgid(uid_gid[1])
                os.setuid(uid_gid[0])
            # After the change of user, which would clear it.
            ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)

        return demote

    def _initdb(self, settings, preload):
        os.makedirs(self.socket_dir)
        if self.user:
            os.chown(self.socket_dir, *self.user)
            os.chown(self.root, *self.user)
        subprocess.run([self.initdb, "-D", self.data_dir, "-A", "trust", "-U", "postgres", "-E", "UTF8",
                        "--locale=C", "--no-sync", "-L", self.sharedir], check=True, capture_output=True,
                       preexec_fn=self._as_server_user(), cwd=self.root)
        lines = ["listen_addresses = ''", f"unix_socket_directories = '{self.socket_dir}'", "fsync = off",
                 "synchronous_commit = off", "full_page_writes = off", "shared_buffers = 128MB",
                 "max_worker_processes = 16", "max_parallel_workers = 8"]
        if preload:
            lines.append("shared_preload_libraries = 'quorvel'")
        settings = dict({"quorvel.refdata": self.demo}, **settings)
        lines += [f"{name} = '{value}'" for name, value in settings.items() if value is not None]
        with open(os.path.join(self.data_dir, "postgresql.conf"), "a") as conf:
            conf.write("\n".join(lines) + "\n")

    # -- running ------------------------------------------------------------------------------

    def start(self):
        log = open(self.log_path, "ab")
        self.process = subprocess.Popen([self.postgres, "-D", self.data_dir, "-p", str(self.port)], stdout=log,
                                        stderr=log, stdin=subprocess.DEVNULL, preexec_fn=self._as_server_user(),
                                        cwd=self.root)
        log.close()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the server stopped at start:\n{self.log()}")
            probe = subprocess.run(["pg_isready", "-q", "-h", self.socket_dir, "-p", str(self.port), "-U", "postgres"])
            if probe.returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError(f"the server did not start:\n{self.log()}")

    def reload(self):
        self.process.send_signal(signal.SIGHUP)
        time.sleep(1)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # fast shutdown
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        if self.root and os.path.isdir(self.root):
            shutil.rmtree(self.root, ignore_errors=True)
        self.root = None

    def log(self):
        try:
            with open(self.log_path, errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def scratch(self, name):
        """A path in the server's folder, which the server's user can read."""
        return os.path.join(self.root, name)

    def sql(self, statements, user="postgres", database="postgres", cwd=None):
        """Runs statements in one session with psql (in cwd, where psql's own commands such as
        \\copy find their files); returns the rows they print, each a list of its cells, and keeps
        the session's notices and warnings in self.messages. Raises SqlError with psql's standard
        error when one fails."""
        result = subprocess.run(
            ["psql", "-X", "-q", "-A", "-t", "-F", "\x1f", "-v", "ON_ERROR_STOP=1", "-h", self.socket_dir, "-p",
             str(self.port), "-U", user, "-d", database, "-f", "-"],
            input=statements, capture_output=True, text=True, timeout=600, cwd=cwd)
        self.messages = result.stderr
        if result.returncode != 0:
            raise SqlError(result.stderr.strip())
        return [line.split("\x1f") for line in result.stdout.splitlines()]

    def value(self, statement, **options):
        rows = self.sql(statement, **options)
        assert len(rows) == 1 and len(rows[0]) == 1, rows
        return rows[0][0]
