"""The package's own exception and warning."""


class QuorvelError(Exception):
    """The plug-in could not be loaded or prepared, or it could not answer a request.

    The message says what went wrong and where (the library, the reference folder, the reason the
    plug-in gave). It never holds the reference-data key.
    """


class QuorvelWarning(UserWarning):
    """Something the caller should know but that does not stop the work, such as grouping with the
    demonstration reference data because no folder was given."""
