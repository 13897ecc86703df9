// The page's side of the calls the C++ front end makes (web_frontend.cpp); the page itself
// (page.js) sets Module.page before the program starts.
//
// Also the program's disk: the few system calls its file access comes down to, over the files the
// page fetched (Module.page.files: absolute path -> bytes), read only. Emscripten's own file
// system would do it too, at a third of the site's size.
mergeInto(LibraryManager.library, {
  // The files the page fetched (Module.page.files: name -> bytes), copied into the program's
  // memory when it asks for them.
  lystran_page_file_size: function (name) {
    var bytes = Module.page.files[UTF8ToString(name)];
    return bytes ? bytes.length : -1;
  },
  lystran_page_file_copy: function (name, into) {
    HEAPU8.set(Module.page.files[UTF8ToString(name)], into);
  },

  $DISK: {
    open: [],  // fd - 3 -> { path, bytes (null for a folder), position, listed }
    normal: function (path) {
      var parts = [];
      path.split('/').forEach(function (part) {
        if (part === '..') parts.pop();
        else if (part && part !== '.') parts.push(part);
      });
      return '/' + parts.join('/');
    },
    // { bytes } for a file, { names } for a folder, null for nothing. A folder is there when a
    // path lies under it; "/dos/" alone makes an empty one.
    find: function (path) {
      var files = Module.page.files;
      if (files[path]) return { bytes: files[path] };
      var prefix = path === '/' ? '/' : path + '/';
      var names = [], found = path === '/';
      Object.keys(files).forEach(function (name) {
        if (!name.startsWith(prefix)) return;
        found = true;
        var first = name.slice(prefix.length).split('/')[0];
        if (first && names.indexOf(first) < 0) names.push(first);
      });
      return found ? { names: names } : null;
    },
    stream: function (fd) {
      return fd >= 3 ? DISK.open[fd - 3] : undefined;
    },
    stat: function (entry, buf) {
      var dir = !entry.bytes;
      var size = dir ? 4096 : entry.bytes.length;
      for (var i = 0; i < {{{ C_STRUCTS.stat.__size__ }}}; ++i) HEAP8[buf + i] = 0;
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_dev, '1', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.__st_ino_truncated, '1', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_mode, 'dir ? 0x416d : 0x8124', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_nlink, '1', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_size, 'size', 'i64') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_blksize, '4096', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_blocks, 'Math.ceil(size / 512)', 'i32') }}};
      {{{ makeSetValue('buf', C_STRUCTS.stat.st_ino, '1', 'i64') }}};
      return 0;
    },
  },

  __syscall_open__deps: ['$DISK'],
  __syscall_open: function (path, flags, varargs) {
    path = DISK.normal(UTF8ToString(path));
    if ((flags & {{{ cDefine('O_ACCMODE') }}}) !== {{{ cDefine('O_RDONLY') }}} || (flags & {{{ cDefine('O_CREAT') }}})) {
      return DISK.find(path) ? -{{{ cDefine('EROFS') }}} : -{{{ cDefine('ENOENT') }}};
    }
    var entry = DISK.find(path);
    if (!entry) return -{{{ cDefine('ENOENT') }}};
    if ((flags & {{{ cDefine('O_DIRECTORY') }}}) && entry.bytes) return -{{{ cDefine('ENOTDIR') }}};
    var slot = DISK.open.indexOf(null);
    if (slot < 0) slot = DISK.open.length;
    DISK.open[slot] = { path: path, bytes: entry.bytes || null, names: entry.names, position: 0 };
    return slot + 3;
  },
  fd_close__deps: ['$DISK'],
  fd_close: function (fd) {
    if (!DISK.stream(fd)) return fd < 3 ? 0 : {{{ cDefine('EBADF') }}};
    DISK.open[fd - 3] = null;
    return 0;
  },
  fd_read__deps: ['$DISK'],
  fd_read: function (fd, iov, iovcnt, pnum) {
    var stream = DISK.stream(fd);
    if (!stream) return {{{ cDefine('EBADF') }}};
    if (!stream.bytes) return {{{ cDefine('EISDIR') }}};
    var total = 0;
    for (var i = 0; i < iovcnt; ++i) {
      var ptr = {{{ makeGetValue('iov', 'i * 8', 'i32') }}};
      var len = {{{ makeGetValue('iov', 'i * 8 + 4', 'i32') }}};
      var chunk = stream.bytes.subarray(stream.position, stream.position + len);
      HEAPU8.set(chunk, ptr);
      stream.position += chunk.length;
      total += chunk.length;
      if (chunk.length < len) break;
    }
    {{{ makeSetValue('pnum', 0, 'total', 'i32') }}};
    return 0;
  },
  fd_seek__deps: ['$DISK'],
  fd_seek: function (fd, {{{ defineI64Param('offset') }}}, whence, newOffset) {
    {{{ receiveI64ParamAsI32s('offset') }}}
    var stream = DISK.stream(fd);
    if (!stream) return {{{ cDefine('ESPIPE') }}};
    var offset = offset_high * 0x100000000 + (offset_low >>> 0);
    var base = whence === {{{ cDefine('SEEK_SET') }}} ? 0 : whence === {{{ cDefine('SEEK_CUR') }}} ? stream.position
             : stream.bytes ? stream.bytes.length : 0;
    if (base + offset < 0) return {{{ cDefine('EINVAL') }}};
    stream.position = base + offset;
    {{{ makeSetValue('newOffset', '0', 'stream.position', 'i64') }}};
    return 0;
  },
  // Standard output and error go to the console; files cannot be written.
  fd_write: function (fd, iov, iovcnt, pnum) {
    if (fd !== 1 && fd !== 2) return {{{ cDefine('EBADF') }}};
    var total = 0, text = '';
    for (var i = 0; i < iovcnt; ++i) {
      var ptr = {{{ makeGetValue('iov', 'i * 8', 'i32') }}};
      var len = {{{ makeGetValue('iov', 'i * 8 + 4', 'i32') }}};
      text += UTF8ArrayToString(HEAPU8.subarray(ptr, ptr + len), 0);
      total += len;
    }
    if (text) (fd === 1 ? out : err)(text.replace(/\n$/, ''));
    {{{ makeSetValue('pnum', 0, 'total', 'i32') }}};
    return 0;
  },
  __syscall_fstat64__deps: ['$DISK'],
  __syscall_fstat64: function (fd, buf) {
    var stream = DISK.stream(fd);
    if (!stream) return -{{{ cDefine('EBADF') }}};
    return DISK.stat(stream, buf);
  },
  __syscall_fstatat64__deps: ['$DISK'],
  __syscall_fstatat64: function (dirfd, path, buf, flags) {
    path = UTF8ToString(path);
    if (path[0] !== '/') {
      var dir = dirfd === {{{ cDefine('AT_FDCWD') }}} ? { path: '/' } : DISK.stream(dirfd);
      if (!dir) return -{{{ cDefine('EBADF') }}};
      path = dir.path + '/' + path;
    }
    var entry = DISK.find(DISK.normal(path));
    if (!entry) return -{{{ cDefine('ENOENT') }}};
    return DISK.stat(entry, buf);
  },
  __syscall_getcwd: function (buf, size) {
    if (size < 2) return -{{{ cDefine('ERANGE') }}};
    stringToUTF8('/', buf, size);
    return buf;
  },
  __syscall_getdents64__deps: ['$DISK'],
  __syscall_getdents64: function (fd, dirp, count) {
    var stream = DISK.stream(fd);
    if (!stream) return -{{{ cDefine('EBADF') }}};
    if (stream.bytes) return -{{{ cDefine('ENOTDIR') }}};
    var names = ['.', '..'].concat(stream.names);
    var size = {{{ C_STRUCTS.dirent.__size__ }}};
    var pos = 0;
    while (stream.position < names.length && pos + size <= count) {
      var name = names[stream.position];
      var entry = name === '.' || name === '..' ? { names: [] } : DISK.find(DISK.normal(stream.path + '/' + name));
      {{{ makeSetValue('dirp + pos', C_STRUCTS.dirent.d_ino, 'stream.position + 1', 'i64') }}};
      {{{ makeSetValue('dirp + pos', C_STRUCTS.dirent.d_off, '(stream.position + 1) * size', 'i64') }}};
      {{{ makeSetValue('dirp + pos', C_STRUCTS.dirent.d_reclen, C_STRUCTS.dirent.__size__, 'i16') }}};
      {{{ makeSetValue('dirp + pos', C_STRUCTS.dirent.d_type, 'entry && entry.bytes ? 8 : 4', 'i8') }}};
      stringToUTF8(name, dirp + pos + {{{ C_STRUCTS.dirent.d_name }}}, 256);
      pos += size;
      stream.position += 1;
    }
    return pos;
  },
  __syscall_ioctl: function (fd, op, varargs) {
    return -{{{ cDefine('ENOTTY') }}};
  },
  __syscall_fcntl64__deps: ['$DISK'],
  __syscall_fcntl64: function (fd, cmd, varargs) {
    if (fd >= 3 && !DISK.stream(fd)) return -{{{ cDefine('EBADF') }}};
    return cmd === {{{ cDefine('F_GETFL') }}} ? {{{ cDefine('O_RDONLY') }}} : 0;
  },

  // The pixels as they lie in the program's memory (not a copy): the page hands them to the canvas
  // before the program runs again.
  lystran_frame: function (rgba, width, height, number) {
    Module.page.frame(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height, number);
  },
  // Trace lines come by the chunk with their count, as plain ASCII bytes. The page keeps a copy of
  // the bytes and decodes them only when the trace is read.
  lystran_trace: function (lines, size, count) {
    Module.page.trace(HEAPU8.slice(lines, lines + size), count);
  },
  lystran_shot: function (number) {
    Module.page.shot(number);
  },
  lystran_ended: function (report) {
    Module.page.ended(UTF8ToString(report));
  },
  lystran_failed: function (message) {
    Module.page.failed(UTF8ToString(message));
  },
  lystran_take_keys: function (events, max) {
    var queue = Module.page.keys;
    var n = Math.min(queue.length, max);
    for (var i = 0; i < n; ++i) HEAP32[(events >> 2) + i] = queue[i];
    queue.splice(0, n);
    return n;
  },
  lystran_wait: function (ms, wakeOnKey) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleep(ms, wakeOnKey !== 0, wakeUp);
    });
  },
  lystran_beep: function () {
    Module.page.beep();
  },
});
