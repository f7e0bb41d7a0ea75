#!/usr/bin/python3
"""What a screen reader meets in the real program: the sample product is built, started
on an X server of its own with the accessibility bus of a private D-Bus session, and its
windows are read and worked through AT-SPI as a screen reader does (names, roles,
descriptions, label relations, actions, typed text, keys): the main window, the help
dialog, the order method dialog, a message box and every page of the order form.

    accessibility-tree.py QUORVEL QUORVEL_PACK SAMPLE_MANIFEST WORK_FOLDER

Exits 77 (skipped) only when the accessibility bus cannot be started here."""
import datetime
import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
PRODUCT = "Tidewatch 2"
MAIN_TITLE = "Unlock Tidewatch 2 for 19.50! — Tidewatch 2"  # as the title bar shows it
TIMEOUT = 20  # seconds for any one window or change to appear


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def skip(message):
    print("SKIP: " + message, file=sys.stderr)
    sys.exit(SKIP)


# ---------------------------------------------------------------- outside the bus

def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    deadline = time.monotonic() + TIMEOUT
    os.set_blocking(read, False)
    while time.monotonic() < deadline and not number.endswith(b"\n"):
        try:
            chunk = os.read(read, 16)
        except BlockingIOError:
            chunk = None
        if chunk == b"":
            break
        if chunk:
            number += chunk
        else:
            time.sleep(0.05)
    os.close(read)
    if not number.strip():
        server.kill()
        fail("Xvfb did not start")
    return server, ":" + number.decode().strip()


def outer(quorvel, pack, manifest, work):
    for tool in ("Xvfb", "dbus-run-session"):
        if not shutil.which(tool):
            fail(tool + " is missing (scripts/install-deps installs it)")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        fail("python3-pyatspi is missing (scripts/install-deps installs it)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        fail("at-spi2-core is missing (scripts/install-deps installs it)")

    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    product = os.path.join(work, "Tidewatch")
    built = subprocess.run([pack, "build", manifest, "-o", product, "--stub", quorvel],
                           capture_output=True, text=True, timeout=120)
    if built.returncode != 0:
        fail("quorvel-pack build: " + built.stderr)

    # A session bus the test owns: without one there is no accessibility bus to ask for.
    try:
        probe = subprocess.run(["dbus-run-session", "--", "true"], capture_output=True, text=True,
                               timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        skip("dbus-run-session did not start a session bus in time")
    if probe.returncode != 0:
        skip("dbus-run-session cannot start a session bus here: " + probe.stderr.strip())

    server, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        try:
            inner = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                                    "--inner", product, work], env=env, timeout=240)
        except subprocess.TimeoutExpired:
            fail("the accessibility walk took longer than 240 s")
        return inner.returncode
    finally:
        server.terminate()
        server.wait(timeout=10)


# ---------------------------------------------------------------- on the bus

class Walk:
    def __init__(self, product, work):
        import pyatspi
        self.at = pyatspi
        self.failures = []
        self.work = work
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            desktop.childCount
        except Exception as e:  # the bus launcher or the registry is not there
            skip("the accessibility bus did not start: %s" % e)

        def folder(name):
            path = os.path.join(work, name)
            os.makedirs(path, mode=0o700, exist_ok=True)
            return path

        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QUORVEL_SHELL="stderr", QUORVEL_DIALUP="none", HOME=folder("home"),
                   XDG_CONFIG_HOME=folder("config"), XDG_CACHE_HOME=folder("cache"),
                   XDG_RUNTIME_DIR=folder("run"), TMPDIR=folder("tmp"), LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("QUORVEL_BOXES", None)
        self.err_path = os.path.join(work, "program.err")
        self.err = open(self.err_path, "w")
        self.program = subprocess.Popen([product], env=env, cwd=work, stdout=subprocess.DEVNULL,
                                        stderr=self.err)
        self.app = self.wait(self.find_app, "the program on the accessibility bus")

    # -- the tree

    def find_app(self):
        desktop = self.at.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                a = desktop.getChildAtIndex(i)
                if a is not None and a.get_process_id() == self.program.pid and a.childCount > 0:
                    return a
            except Exception:
                pass
        return None

    def wait(self, probe, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program.poll() is not None:
                self.stop("the program ended (status %s) while waiting for %s" % (self.program.returncode, what))
            try:
                found = probe()
            except Exception:
                found = None
            if found:
                return found
            time.sleep(0.1)
        self.stop("%s did not appear within %d s" % (what, timeout))

    def showing(self, o):
        try:
            return o.getState().contains(self.at.STATE_SHOWING)
        except Exception:
            return False

    def shown(self, root):
        """Everything a screen reader can reach in root: what shows, under what shows."""
        out = []
        stack = [root]
        while stack:
            o = stack.pop()
            out.append(o)
            for i in range(o.childCount - 1, -1, -1):
                c = o.getChildAtIndex(i)
                if c is not None and self.showing(c):
                    stack.append(c)
        return out

    def window(self, name):
        def probe():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and self.showing(w) and w.name == name:
                    return w
            return None
        return self.wait(probe, 'the window "%s"' % name)

    def gone(self, w, what):
        self.wait(lambda: not self.showing(w), what + " to close")

    def find(self, root, role, name):
        for o in self.shown(root):
            if o.getRoleName() == role and (name is None or o.name == name):
                return o
        self.stop('no %s "%s" in "%s":\n%s' % (role, name, root.name, self.describe(root)))

    def describe(self, root):
        lines = []
        for o in self.shown(root):
            lines.append("  %s %r %r" % (o.getRoleName(), o.name, o.description))
        return "\n".join(lines)

    # -- what a screen reader does

    def act(self, o, action):
        ac = o.queryAction()
        for i in range(ac.nActions):
            if ac.getName(i) == action:
                ac.doAction(i)
                return
        self.stop('%s "%s" has no action %s' % (o.getRoleName(), o.name, action))

    def press(self, root, name, role="push button"):
        self.act(self.find(root, role, name), "Toggle" if role == "radio button" else "Press")

    def type_into(self, root, name, text):
        field = self.find(root, "text", name)
        if not field.queryEditableText().setTextContents(text):
            self.stop('"%s" took no text' % name)

    def keys(self, text):
        for ch in text:
            keysym = {"\t": 0xFF09}.get(ch, ord(ch))
            self.at.Registry.generateKeyboardEvent(keysym, None, self.at.KEY_SYM)
            time.sleep(0.05)

    # -- what it must find

    def expect(self, ok, message):
        if not ok:
            self.failures.append(message)
            print("FAIL: " + message, file=sys.stderr)

    def expect_spoken(self, root, role, name, description=None):
        for o in self.shown(root):
            if o.getRoleName() == role and o.name == name:
                if description is not None:
                    self.expect(o.description == description, '%s "%s" is described as %r, not %r'
                                % (role, name, o.description, description))
                return o
        self.expect(False, 'no %s "%s" in "%s":\n%s' % (role, name, root.name, self.describe(root)))
        return None

    def labels(self, o):
        out = []
        for relation in o.getRelationSet():
            if relation.getRelationType() == self.at.RELATION_LABELLED_BY:
                out += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return out

    def expect_list(self, root, label):
        """A list (combo box): on Linux its own name is its entry; its label comes by relation."""
        for o in self.shown(root):
            if o.getRoleName() == "combo box" and label in self.labels(o):
                return o
        self.expect(False, 'no list labelled "%s" in "%s":\n%s' % (label, root.name, self.describe(root)))
        return None

    def on_page(self, form, page):
        tabs = self.find(form, "page tab list", None)
        self.wait(lambda: tabs.name == page or None, 'the page "%s"' % page)

    def expect_labelled(self, field, label):
        """The field's label relation leads to a label of that text (Orca reads it with the field)."""
        if field is not None:
            targets = self.labels(field)
            self.expect(label in targets, '"%s" is labelled by %s' % (field.name, targets))

    CONTROLS = {"push button", "radio button", "check box", "text", "password text", "combo box",
                "spin button", "page tab", "page tab list", "link", "image", "list"}

    def expect_well_named(self, window, role):
        """Rules for every window: a window of the product, and no control without a name."""
        self.expect(window.getRoleName() == role, '"%s" is a %s, not a %s' % (window.name, window.getRoleName(), role))
        self.expect(PRODUCT in window.name, 'the window "%s" does not name %s' % (window.name, PRODUCT))
        for o in self.shown(window)[1:]:
            role_name, name = o.getRoleName(), o.name
            focusable = o.getState().contains(self.at.STATE_FOCUSABLE)
            if role_name == "combo box":
                self.expect(self.labels(o) != [], 'the list "%s" in "%s" has no label' % (name, window.name))
            elif role_name in self.CONTROLS or (focusable and role_name not in ("filler", "panel", "scroll bar")):
                self.expect(name.strip() != "", 'a %s without a name in "%s"' % (role_name, window.name))
                self.expect(name == name.strip(), 'the %s "%s" is read with its blanks' % (role_name, name))
            self.expect("&&" not in name, 'the %s "%s" is read with a doubled ampersand' % (role_name, name))

    def stop(self, message):
        self.failures.append(message)
        self.finish()

    def finish(self):
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
        self.err.close()
        if self.failures:
            with open(self.err_path) as f:
                said = f.read()
            print("\n".join(["FAIL: " + m for m in self.failures]), file=sys.stderr)
            print("program's error output:\n" + said, file=sys.stderr)
            sys.exit(1)
        print("accessibility tree: every window as expected")
        sys.exit(0)


def inner(product, work):
    w = Walk(product, work)
    at = w.at

    # The main window, as the screen reader meets it first.
    main = w.window(MAIN_TITLE)
    w.expect_well_named(main, "frame")
    w.expect(w.app.name == PRODUCT, 'the application is named "%s"' % w.app.name)
    for role, name in [("push button", "Try it"), ("push button", "Buy it"), ("push button", "Help"),
                       ("push button", "Quit"), ("image", "Tidewatch 2 logo"), ("label", "About Tidewatch 2"),
                       ("label", "Try the Demo for free!"), ("label", "Purchase & Unlock the"),
                       ("label", "Real Thing right now!"), ("label", "www.kestrune.com")]:
        w.expect_spoken(main, role, name)

    # The help dialog: two Order buttons told apart, the link a link that opens.
    w.press(main, "Help")
    help = w.window("Help — " + PRODUCT)
    w.expect_well_named(help, "dialog")
    w.expect_spoken(help, "push button", "Order Now by e-mail, fax or mail")
    w.expect_spoken(help, "push button", "Order Now by telephone")
    w.expect_spoken(help, "label", "Call Kestrune Software at +44 20 7946 0958")
    link = w.expect_spoken(help, "link", "Visit our web site", "https://kestrune.example/tidewatch")
    if link is not None:
        w.expect(link.getState().contains(at.STATE_FOCUSABLE), "the link is no tab stop")
        w.act(link, "Press")
        w.wait(lambda: "open: https://kestrune.example/tidewatch" in open(w.err_path).read(),
               "the link's address opened")
    w.press(help, "OK")
    w.gone(help, "the help dialog")

    # The order method dialog starts on its choice, each choice read with its lines.
    w.press(main, "Buy it")
    methods = w.window("Order Method — " + PRODUCT)
    w.expect_well_named(methods, "dialog")
    email = w.expect_spoken(methods, "radio button", "Via Email Now",
                            "Your order is sent automatically. All payment information is encrypted for your protection.")
    if email is not None:
        w.wait(lambda: email.getState().contains(at.STATE_FOCUSED), "the focus on the chosen way")
        w.expect(email.getState().contains(at.STATE_CHECKED), "Via Email Now is not chosen")
    w.expect_spoken(methods, "radio button", "Email Later",
                    "Your order is saved on your hard drive. Use your own email program (Eudora, AOL, etc.) "
                    "to send the order later.")
    w.expect_spoken(methods, "radio button", "Fax", "Your order is printed, ready to fax.")
    w.expect_spoken(methods, "radio button", "Postal Mail", "Your order is printed, ready to mail.")
    w.expect_spoken(methods, "radio button", "By telephone")
    w.expect_list(methods, "Connect using")
    w.expect_spoken(methods, "push button", "< Back")
    w.expect_spoken(methods, "push button", "Next >")
    w.press(methods, "Fax", "radio button")
    w.press(methods, "Next >")

    # The order form's first page.
    form = w.window(MAIN_TITLE)
    w.wait(lambda: form.getRoleName() == "dialog" or None, "the order form")
    w.expect_well_named(form, "dialog")
    for tab in ("1. Start", "2. Payment", "3. Finish"):
        w.expect_spoken(form, "page tab", tab)
    w.expect_spoken(form, "page tab list", "1. Start")
    fields = ["First Name", "Last Name", "Company", "Email address", "Phone", "Fax"]
    for name in fields:
        w.expect_labelled(w.expect_spoken(form, "text", name), name)
    for name, text in zip(fields, ["Ana", "Lima", "", "ana@example.com", "555 123 4567", "555 123 4568"]):
        w.type_into(form, name, text)
    w.press(form, "Next >")

    # The payment page: each field by its label, the quantity a spin button with its value.
    w.on_page(form, "2. Payment")
    w.expect_well_named(form, "dialog")
    address = "Enter address as it appears on your credit card statement"
    for name in (address, "City", "State", "ZIP", "Credit Card Number"):
        w.expect_labelled(w.expect_spoken(form, "text", name), name)
    for name in ("Country", "Payment Method", "Month", "Year"):
        w.expect_list(form, name)
    w.expect_spoken(form, "text", "Country")  # the line a country is typed into
    quantity = w.expect_spoken(form, "spin button", "Quantity")
    w.expect_labelled(quantity, "Quantity")
    if quantity is not None:
        value = quantity.queryValue()
        w.expect(value.currentValue == 1, "the quantity reads %s" % value.currentValue)
        w.act(quantity, "Increase")
        w.wait(lambda: value.currentValue == 2, "the quantity 2")
        w.expect_spoken(form, "label", "39.00")
        w.act(quantity, "Decrease")
        w.wait(lambda: value.currentValue == 1, "the quantity 1 again")
    w.expect_spoken(form, "label", "Total")
    for name, text in [(address, "12 Main Street"), ("City", "Springfield"), ("State", "NY"),
                       ("ZIP", "10001"), ("Credit Card Number", "4111 1111 1111 1111")]:
        w.type_into(form, name, text)
    # The expiry lists are picked from the keyboard, as a screen reader's user does.
    card = w.find(form, "text", "Credit Card Number")
    w.act(card, "SetFocus")
    w.wait(lambda: card.getState().contains(at.STATE_FOCUSED), "the focus in the card number")
    year = str(datetime.date.today().year + 2)
    w.keys("\t12\t" + year)
    for label, entry in (("Month", "12"), ("Year", year), ("Payment Method", "Visa"), ("Country", "United States")):
        lst = w.expect_list(form, label)
        if lst is not None:
            w.wait(lambda: lst.name == entry or None, '"%s" read as %s' % (label, entry))
    w.press(form, "Next >")

    # The questions page: each answer box read with its question.
    w.on_page(form, "3. Finish")
    w.expect_well_named(form, "dialog")
    for question in ("Where do you sail most often?", "Which harbour should the next edition add?",
                     "How did you hear about Tidewatch?", "Would you like tide alerts by e-mail?"):
        w.expect_spoken(form, "text", question)
    w.expect_spoken(form, "push button", "Save Fax", "Save order to disk.")
    w.expect_spoken(form, "push button", "< Back")

    # The box an unanswered question brings, named as its title bar shows it. (Last: without
    # a window manager on this X server, nothing gives the form the keyboard back after it.)
    w.press(form, "Save Fax")
    box = w.window("Missing Info — " + PRODUCT)
    w.expect(box.getRoleName() in ("alert", "dialog"), "the box is a %s" % box.getRoleName())
    w.expect(any(o.getRoleName() == "label" and "Where do you sail most often?" in o.name for o in w.shown(box)),
             "the box does not name the question:\n" + w.describe(box))
    w.press(box, "OK")
    w.gone(box, "the box")

    # All the way back and out, as the customer could.
    for _ in range(3):
        w.press(form, "< Back")
        time.sleep(0.2)
    w.gone(form, "the order form")
    methods = w.window("Order Method — " + PRODUCT)
    w.press(methods, "< Back")
    main = w.window(MAIN_TITLE)
    w.press(main, "Quit")
    try:
        w.program.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        w.stop("the program did not end after Quit")
    w.expect(w.program.returncode == 0, "the program ended with status %s" % w.program.returncode)
    w.finish()


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--inner":
        inner(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5:
        sys.exit(outer(*sys.argv[1:]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
