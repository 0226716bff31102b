"""pexpect's spawn for programs whose path may hold blanks."""
import pexpect


def spawn(program, args=(), **options):
    """The program on a pseudo-terminal with exactly these arguments. Without arguments
    pexpect splits the program's path at its blanks, so every character of it is escaped."""
    if args:
        return pexpect.spawn(program, list(args), **options)
    return pexpect.spawn("".join("\\" + c for c in program), **options)
