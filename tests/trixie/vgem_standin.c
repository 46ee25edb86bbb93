// SPDX-License-Identifier: Apache-2.0
// A stand-in for a vgem device, preloaded into kwin_wayland alone, so that
// KWin's virtual backend composites with OpenGL on Mesa's llvmpipe on a
// kernel without DRM. libdrm reports one platform device "vgem" whose
// primary node is an ordinary empty file; stat calls report that file as
// the character device 226:0; the DRM ioctls Mesa's software GBM driver
// (kms_swrast) uses are answered here, each dumb buffer being a memfd that
// is also its dma-buf, and mmap of the device maps that memfd.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <drm.h>
#include <drm_mode.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xf86drm.h>

// Makes one ordinary file pass for a DRM card by defining C library and libdrm functions that are
// found ahead of the real ones. Each entry point first asks whether its path, descriptor or device
// number means the node file, which is known by the device and inode numbers that find_node()
// records once. Buffers live in a table of memfds: ioctl() creates, exports, imports and closes
// them through answer(), and mmap() finds them again from the offset that the map request handed
// out. One mutex guards that table in both functions. Calls that do not concern the node mostly go
// on to the kernel or to the next library.
#define NODE_PATH "/var/lib/vgem-standin/card0"
#define MAX_BUFFERS 4096

struct buffer {
    int memfd;  // -1 when the slot is free
    uint64_t size;
};

static struct buffer buffers[MAX_BUFFERS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static dev_t node_dev;
static ino_t node_ino;
// Settled on the first check and not looked at again: while it is 0, no file is taken for the
// card.
static int node_present;

// The C library's own calls go straight to the kernel: they are needed
// before any constructor runs, and dlsym itself may map memory.
static int real_fstat(int fd, struct stat* st) {
    // syscall() returns -1 and sets errno as the C library does, so callers can pass the result
    // on. Calling fstat() by name here would come back to the version defined below.
    return (int)syscall(SYS_fstat, fd, st);
}
static int real_fstatat(int dir, const char* path, struct stat* st, int flags) {
    return (int)syscall(SYS_newfstatat, dir, path, st, flags);
}
static int real_statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    return (int)syscall(SYS_statx, dir, path, flags, mask, st);
}
static void* real_mmap(void* address, size_t length, int protection, int flags, int fd,
                       off_t offset) {
    // A failure comes back as -1, which as a pointer is MAP_FAILED.
    return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
}

static pthread_once_t once = PTHREAD_ONCE_INIT;

// Runs inside pthread_once, so it must not call anything that reaches is_node(), which would wait
// for the same once. That is why it uses real_fstatat().
static void find_node(void) {
    struct stat st;
    // Static storage starts as zero, and 0 is a valid descriptor, so every slot has to be marked
    // free before the table is used.
    for (int i = 0; i < MAX_BUFFERS; ++i)
        buffers[i].memfd = -1;
    if (real_fstatat(AT_FDCWD, NODE_PATH, &st, 0) == 0) {
        node_dev = st.st_dev;
        node_ino = st.st_ino;
        node_present = 1;
    }
}

static int is_node(const struct stat* st) {
    pthread_once(&once, find_node);
    // Comparing device and inode recognises the file by whatever path or descriptor it was
    // reached, symbolic links included.
    return node_present && st->st_dev == node_dev && st->st_ino == node_ino;
}

static int is_node_fd(int fd) {
    struct stat st;
    return fd >= 0 && real_fstat(fd, &st) == 0 && is_node(&st);
}

static void as_char_device(struct stat* st) {
    // Only the file type changes and the permission bits stay: mode 0100644 becomes 020644.
    st->st_mode = S_IFCHR | (st->st_mode & 07777);
    st->st_rdev = makedev(226, 0);
}

// From here on, functions of the C library and libdrm are defined under
// parameter names of this file's own, not their headers' reserved ones.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)

// The stat family: the node file looks like the card's character device.
int fstat(int fd, struct stat* st) {
    int result = real_fstat(fd, st);
    if (result == 0 && is_node(st))
        as_char_device(st);
    return result;
}
// One body can serve both names because struct stat and struct stat64 have the same layout on
// 64-bit Linux.
int fstat64(int fd, struct stat64* st) __attribute__((alias("fstat")));

int stat(const char* path, struct stat* st) {
    int result = real_fstatat(AT_FDCWD, path, st, 0);
    if (result == 0 && is_node(st))
        as_char_device(st);
    return result;
}
int stat64(const char* path, struct stat64* st) __attribute__((alias("stat")));

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    int result = real_fstatat(dir, path, st, flags);
    if (result == 0 && is_node(st))
        as_char_device(st);
    return result;
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags)
    __attribute__((alias("fstatat")));

int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    int result = real_statx(dir, path, flags, mask, st);
    // statx has a structure of its own, so is_node() cannot be used: the once call is made here
    // and the device number is put together from its two halves for the comparison.
    pthread_once(&once, find_node);
    if (result == 0 && node_present && makedev(st->stx_dev_major, st->stx_dev_minor) == node_dev &&
        st->stx_ino == node_ino) {
        st->stx_mode = (uint16_t)(S_IFCHR | (st->stx_mode & 07777));
        st->stx_rdev_major = 226;
        st->stx_rdev_minor = 0;
    }
    return result;
}

// libdrm's device list: one platform device with a primary node only.
static char* node_names[DRM_NODE_MAX] = {NODE_PATH, NULL, NULL};
static char* compatible[] = {"vgem", NULL};
static drmPlatformBusInfo bus_info = {"vgem"};
static drmPlatformDeviceInfo device_info = {compatible};
// Static and shared by all callers, so it must never reach libdrm's own drmFreeDevice(), which
// would free memory that was not allocated.
static drmDevice device = {
    .nodes = node_names,
    .available_nodes = 1 << DRM_NODE_PRIMARY,
    .bustype = DRM_BUS_PLATFORM,
    .businfo = {.platform = &bus_info},
    .deviceinfo = {.platform = &device_info},
};

int drmGetDevices2(uint32_t flags, drmDevicePtr devices[], int max) {
    (void)flags;
    pthread_once(&once, find_node);
    if (!node_present)
        return 0;
    // A caller may pass NULL to learn the count, then call again with an array; the answer is 1
    // both times.
    if (devices && max > 0)
        devices[0] = &device;
    return 1;
}
int drmGetDevices(drmDevicePtr devices[], int max) {
    return drmGetDevices2(0, devices, max);
}

int drmGetDevice2(int fd, uint32_t flags, drmDevicePtr* out) {
    if (!is_node_fd(fd)) {
        // RTLD_NEXT finds the definition that comes after this library in the search order,
        // normally libdrm's; a plain call would return to this function.
        int (*next)(int, uint32_t, drmDevicePtr*) = dlsym(RTLD_NEXT, "drmGetDevice2");
        return next ? next(fd, flags, out) : -ENODEV;
    }
    *out = &device;
    return 0;
}
int drmGetDevice(int fd, drmDevicePtr* out) {
    return drmGetDevice2(fd, 0, out);
}

int drmGetDeviceFromDevId(dev_t id, uint32_t flags, drmDevicePtr* out) {
    pthread_once(&once, find_node);
    // Compared with 226:0, the number the stat calls report, and not with node_dev, which is the
    // file system that holds the node file.
    if (!node_present || id != makedev(226, 0)) {
        int (*next)(dev_t, uint32_t, drmDevicePtr*) = dlsym(RTLD_NEXT, "drmGetDeviceFromDevId");
        return next ? next(id, flags, out) : -ENODEV;
    }
    *out = &device;
    return 0;
}

void drmFreeDevice(drmDevicePtr* dev) {
    // The device from this file is known by its address: clearing the caller's pointer is all that
    // releasing it takes. Other devices go to the next definition.
    if (dev && *dev == &device) {
        *dev = NULL;
        return;
    }
    void (*next)(drmDevicePtr*) = dlsym(RTLD_NEXT, "drmFreeDevice");
    if (next)
        next(dev);
}
void drmFreeDevices(drmDevicePtr devices[], int count) {
    for (int i = 0; devices && i < count; ++i)
        drmFreeDevice(&devices[i]);
}

int drmGetNodeTypeFromFd(int fd) {
    return is_node_fd(fd) ? DRM_NODE_PRIMARY : -1;
}
char* drmGetDeviceNameFromFd2(int fd) {
    // A fresh copy each time, because callers of this libdrm function free the name.
    return is_node_fd(fd) ? strdup(NODE_PATH) : NULL;
}
char* drmGetPrimaryDeviceNameFromFd(int fd) {
    return drmGetDeviceNameFromFd2(fd);
}
char* drmGetRenderDeviceNameFromFd(int fd) {
    (void)fd;
    return NULL;
}

// The DRM ioctls kms_swrast uses; a handle is a buffer's slot plus one.
static void copy_out(char* to, __kernel_size_t* room, const char* text) {
    // DRM_IOCTL_VERSION is usually sent twice, first with zero lengths to learn the sizes. For
    // "vgem" the first call only sets the length to 4, and the second copies 4 bytes. The full
    // length is reported even when the copy was cut, and no terminator is written.
    size_t length = strlen(text);
    if (to && *room)
        memcpy(to, text, length < *room ? length : *room);
    *room = length;
}

static struct buffer* buffer_of(uint32_t handle) {
    // Valid handles run from 1 to MAX_BUFFERS, and the range is checked before the table is
    // indexed. The caller holds the lock for as long as it uses the result.
    if (handle == 0 || handle > MAX_BUFFERS || buffers[handle - 1].memfd < 0)
        return NULL;
    return &buffers[handle - 1];
}

static uint32_t add_buffer(int memfd, uint64_t size) {
    // The lowest free slot is taken, so a closed handle's number is soon given out again. On
    // success the table owns memfd; on 0, when the table is full, it stays with the caller, who
    // must close it.
    for (uint32_t i = 0; i < MAX_BUFFERS; ++i) {
        if (buffers[i].memfd < 0) {
            buffers[i].memfd = memfd;
            buffers[i].size = size;
            return i + 1;
        }
    }
    return 0;
}

// Runs with the lock held and returns 0 or a negative errno value, which ioctl() turns into the C
// library's convention.
static int answer(unsigned long request, void* arg) {
    switch (request) {
        case DRM_IOCTL_VERSION: {
            struct drm_version* v = arg;
            v->version_major = 1;
            v->version_minor = 0;
            v->version_patchlevel = 0;
            copy_out(v->name, &v->name_len, "vgem");
            copy_out(v->date, &v->date_len, "20120112");
            copy_out(v->desc, &v->desc_len, "Virtual GEM provider");
            return 0;
        }
        case DRM_IOCTL_GET_CAP: {
            struct drm_get_cap* cap = arg;
            switch (cap->capability) {
                case DRM_CAP_DUMB_BUFFER:
                    cap->value = 1;
                    break;
                case DRM_CAP_PRIME:
                    cap->value = DRM_PRIME_CAP_IMPORT | DRM_PRIME_CAP_EXPORT;
                    break;
                case DRM_CAP_DUMB_PREFERRED_DEPTH:
                    cap->value = 24;
                    break;
                default:
                    cap->value = 0;
            }
            return 0;
        }
        case DRM_IOCTL_MODE_CREATE_DUMB: {
            struct drm_mode_create_dumb* c = arg;
            // Bits per pixel round up to whole bytes and each row to a multiple of 64 bytes. For
            // 100 by 50 at 32 bits, a row of 400 bytes becomes 448.
            uint32_t pitch = (c->width * ((c->bpp + 7) / 8) + 63) & ~63u;
            // Rounded up to whole 4096-byte pages: 448 times 50 is 22400, which becomes 24576. The
            // cast makes the multiplication 64 bits wide.
            uint64_t size = ((uint64_t)pitch * c->height + 4095) & ~(uint64_t)4095;
            int memfd = memfd_create("vgem-dumb", MFD_CLOEXEC);
            if (memfd < 0)
                return -errno;
            uint32_t handle = ftruncate(memfd, (off_t)size) == 0 ? add_buffer(memfd, size) : 0;
            // Handle 0 stands for a failed ftruncate as well as a full table; in both cases the
            // memfd has no owner yet and is closed here.
            if (!handle) {
                close(memfd);
                return -ENOMEM;
            }
            c->handle = handle;
            c->pitch = pitch;
            c->size = size;
            return 0;
        }
        case DRM_IOCTL_MODE_MAP_DUMB: {
            struct drm_mode_map_dumb* m = arg;
            if (!buffer_of(m->handle))
                return -ENOENT;
            // The offset carries the handle in its upper 32 bits, so handle 3 gives 0x300000000.
            // mmap() shifts it back and uses the lower half as the position inside the buffer.
            m->offset = (uint64_t)m->handle << 32;
            return 0;
        }
        case DRM_IOCTL_MODE_DESTROY_DUMB:
        case DRM_IOCTL_GEM_CLOSE: {
            struct buffer* b = buffer_of(*(uint32_t*)arg);  // both start with the handle
            if (!b)
                return -ENOENT;
            // Closing frees the slot at once, however often the handle was imported. Exported
            // descriptors and existing mappings hold the memory themselves and keep working.
            close(b->memfd);
            b->memfd = -1;
            return 0;
        }
        case DRM_IOCTL_PRIME_HANDLE_TO_FD: {
            struct drm_prime_handle* p = arg;
            struct buffer* b = buffer_of(p->handle);
            if (!b)
                return -ENOENT;
            // The duplicate refers to the same memfd, so it has the same inode, by which a later
            // import finds this slot again.
            p->fd = fcntl(b->memfd, (p->flags & DRM_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
            return p->fd < 0 ? -errno : 0;
        }
        case DRM_IOCTL_PRIME_FD_TO_HANDLE: {
            struct drm_prime_handle* p = arg;
            struct stat wanted, held;
            if (real_fstat(p->fd, &wanted) != 0)
                return -EBADF;
            // A descriptor for a buffer already in the table gives back its existing handle, as
            // DRM does, so the same memory does not take up a second slot.
            for (uint32_t i = 0; i < MAX_BUFFERS; ++i) {
                if (buffers[i].memfd >= 0 && real_fstat(buffers[i].memfd, &held) == 0 &&
                    held.st_dev == wanted.st_dev && held.st_ino == wanted.st_ino) {
                    p->handle = i + 1;
                    return 0;
                }
            }
            // A buffer from elsewhere is kept through a duplicate of its own, so the caller may
            // close p->fd afterwards.
            int memfd = fcntl(p->fd, F_DUPFD_CLOEXEC, 0);
            if (memfd < 0)
                return -errno;
            p->handle = add_buffer(memfd, (uint64_t)wanted.st_size);
            if (p->handle)
                return 0;
            close(memfd);
            return -ENOMEM;
        }
        default:
            fprintf(stderr, "vgem stand-in: ioctl %#lx not answered\n", request);
            return -EINVAL;
    }
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    // The argument is read as a pointer whatever the request is, and goes to the kernel unchanged
    // when the call is not for the node.
    void* arg = va_arg(args, void*);
    va_end(args);
    // The request type is compared first, so other ioctls, such as those for terminals, cost no
    // extra fstat. DRM requests on other descriptors still go to the kernel.
    if (_IOC_TYPE(request) != DRM_IOCTL_BASE || !is_node_fd(fd))
        return (int)syscall(SYS_ioctl, fd, request, arg);
    pthread_mutex_lock(&lock);
    int result = answer(request, arg);
    pthread_mutex_unlock(&lock);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return 0;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Anonymous mappings pass -1, which is_node_fd() turns down before any system call or once, so
    // they go straight through even very early in the process.
    if (!is_node_fd(fd))
        return real_mmap(address, length, protection, flags, fd, offset);
    pthread_mutex_lock(&lock);
    // An offset that did not come from the map request, such as 0, gives no buffer and ends in
    // EINVAL below.
    struct buffer* b = buffer_of((uint32_t)((uint64_t)offset >> 32));
    int memfd = b ? b->memfd : -1;
    pthread_mutex_unlock(&lock);
    if (memfd < 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // Offset 0x300001000 maps the buffer of handle 3 from byte 4096 on.
    return real_mmap(address, length, protection, flags, memfd, offset & 0xffffffff);
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
