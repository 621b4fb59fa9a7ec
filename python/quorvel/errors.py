"""The package's own exception and warning."""


class QuorvelError(Exception):
    """The plug-in could not be loaded or prepared, or it could not answer a request.

    The message says what went wrong and where (the library, the reference folder, the reason the
    plug-in gave). It never holds the reference-data key.
    """


class BadRequestError(QuorvelError, ValueError):
    """A request that may not be sent, or that the plug-in could not read at all: the message says
    why, in the words quorvel group and the service use for it ("not JSON: ...", "not UTF-8: ...",
    "the request holds a NUL character ...")."""


class QuorvelWarning(UserWarning):
    """Something the caller should know but that does not stop the work, such as grouping with the
    demonstration reference data because no folder was given."""
