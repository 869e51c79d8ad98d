"""Read planetary archive images (KAL labels) into numpy arrays."""
from os import PathLike
from typing import Any, NamedTuple, Optional, Union

import numpy as np

class Error(RuntimeError):
    """A file vornex cannot read; the text is the library's messages."""

class Pointer(NamedTuple):
    """Where a pointer keyword points."""
    file: str
    location: int
    in_bytes: bool

class ImageInfo(NamedTuple):
    """An image object of a label."""
    cls: str
    name: str
    shape: tuple[int, int]
    bands: int
    dtype: str
    encoding: str

class Object(dict[str, Any]):
    """An object or group of a label: keywords and objects in order, by name."""
    cls: str
    is_group: bool
    units: dict[str, Any]
    pointers: dict[str, Pointer]
    def __init__(self, cls: str, is_group: bool) -> None: ...

Selector = Union[None, int, str]

class Product:
    """A labelled file opened by vornex.open()."""
    @property
    def path(self) -> str: ...
    @property
    def label(self) -> Object: ...
    @property
    def images(self) -> list[ImageInfo]: ...
    def read(self, object: Selector = None, band: int = 1) -> np.ndarray: ...
    @property
    def camera_messages(self) -> str: ...
    def to_picture(self, object: Selector = None, band: int = 1, stretch: Optional[str] = None,
                   nodata: Union[bool, float, list[float]] = False,
                   palette: bool = False) -> np.ndarray: ...

def open(path: Union[str, PathLike[str]], any_case: bool = False, zan: bool = False,
         confine: Optional[Union[str, PathLike[str]]] = None) -> Product: ...
def convert(path: Union[str, PathLike[str]], out: Union[str, PathLike[str]], **options: Any) -> None: ...
def converter_path() -> str: ...
