/*
 * vqj2534c.dll: raw CAN (ISO 11898) for an SAE J2534 pass-thru host.
 *
 * Any thread may call any function at any time, except that the connects and disconnects of one
 * device index are made one at a time. Pointers must be valid: the module does not test them, and
 * keeps none beyond the call.
 *
 * This header needs C11 or C++11, or later.
 */
#ifndef ISO11898_H
#define ISO11898_H

#include <assert.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ISO11898_DEVICE_COUNT = 128,  /* Device indices are 0 to 127. */
  ISO11898_NO_HANDLE = 0xffff,  /* Never the handle of a connection. */
  ISO11898_MAX_DATA_LENGTH = 8, /* Bytes in a frame. */
  ISO11898_QUEUE_LENGTH = 10000 /* Frames that can wait in each direction of a connection. */
};

/* Results. Each function says which it gives, and when. */
enum {
  ISO11898_OK = 0,
  ISO11898_NO_FRAME = 1,
  ISO11898_INVALID_HANDLE = 2,
  ISO11898_FAILED = 6,
  ISO11898_OUT_OF_RANGE = 7,
  ISO11898_DRIVER_REFUSED = 9,
  ISO11898_QUEUE_FULL = 10
};

/* What ISO11898_GetHardwareStatus reports. */
enum { ISO11898_HARDWARE_PRESENT = 0, ISO11898_HARDWARE_ABSENT = 8 };

/* Modes of ISO11898_Read. Every mode but 0 reads a frame. */
enum { ISO11898_READ_CLOCK = 0, ISO11898_READ_FRAME = 1 };

/* Bits of Iso11898Message.flags. */
enum {
  ISO11898_FLAG_EXTENDED_ID = 0x1, /* A 29-bit identifier. The only bit that a write looks at. */
  ISO11898_FLAG_ECHO = 0x4         /* A frame that this connection sent itself. */
};

/* Parameter indices of ISO11898_Ioctl. Those without a name are stored and have no effect. */
enum {
  /*
   * In bit/s: 50000, 100000, 125000, 250000 (the default), 500000 or 1000000. Any other value runs
   * the bus at 250000. A connection whose handle is 0x33 keeps the bit rate and timing that it
   * started with; later writes take effect at the next connect.
   */
  ISO11898_PARAM_BIT_RATE = 0,

  /*
   * Bus timing, 0 by default. A connect passes the four values to the driver as they are. During a
   * connection they go as a complete set only: while any of them is 0, the driver gets four zeros.
   */
  ISO11898_PARAM_TSEG1 = 4,
  ISO11898_PARAM_TSEG2 = 5,
  ISO11898_PARAM_SJW = 6,
  ISO11898_PARAM_SAMPLES = 7,

  /*
   * Pass filters: add the filter's number, 0 to 9. A frame is received if, for some filter with a
   * nonzero enable, its identifier equals the pattern on every bit of the mask. Echoes need no
   * filter; with no filter enabled, which is the default, nothing else arrives.
   *
   * The module's own filtering follows each write at once. The driver's coarser pre-selection is
   * programmed only when an enable is written during a connection, so write the enable last.
   */
  ISO11898_PARAM_FILTER_MASK = 10,
  ISO11898_PARAM_FILTER_PATTERN = 20,
  ISO11898_PARAM_FILTER_ENABLE = 30,
  ISO11898_FILTER_COUNT = 10,

  /*
   * Nonzero makes the driver echo each frame sent. Write it after each connect: it goes to the
   * driver only at the moment it is written.
   */
  ISO11898_PARAM_LOOPBACK = 58,

  ISO11898_PARAM_COUNT = 59
};

/* One CAN frame. The record and its data belong to the host. */
typedef struct Iso11898Message {
  uint32_t canId;
  uint32_t timeStamp; /* In ticks of the driver's clock. Ignored by a write. */
  uint32_t flags;
  uint16_t dataLength;
  uint8_t* data;
} Iso11898Message;

static_assert(offsetof(Iso11898Message, canId) == 0 && offsetof(Iso11898Message, timeStamp) == 4 &&
                  offsetof(Iso11898Message, flags) == 8 &&
                  offsetof(Iso11898Message, dataLength) == 12 &&
                  offsetof(Iso11898Message, data) == 16 && sizeof(Iso11898Message) == 24,
              "Iso11898Message needs the natural alignment of a 64-bit target");

/*
 * Opens a channel of the driver for a device index, with that index's bit rate and timing, and goes
 * on the bus. Takes from 50 ms to about 10 s. It starts a thread, so it cannot succeed in DllMain.
 *
 * OK            *handle names the connection in the other calls.
 * FAILED        The index is connected already, and *handle is that connection's. Or *handle is
 *               ISO11898_NO_HANDLE: the driver refused or did not answer in 10 s, or the system is
 *               out of events or threads. After a time-out, here or in a disconnect, the index
 *               fails until the driver has come back. Or *handle is not written: the index could
 *               not be set up for its first use (no memory, or the module could not be pinned).
 * OUT_OF_RANGE  No such device index. *handle is not written.
 */
int32_t ISO11898_Connect(uint32_t deviceIndex, int32_t driverChannel, int32_t* handle);

/*
 * Ends a connection. Calls under way finish, and an online connection offers its queued frames to
 * the driver one last time; what the driver has not taken then is discarded, as are unread frames.
 * From the start of the call, whatever its result, the handle is invalid; a later connect, of any
 * index, may be given the same number.
 *
 * OK              The driver's channel is closed.
 * INVALID_HANDLE  No connection has this handle.
 * FAILED          It did not close in 10 s. When the driver comes back, it is offered the queued
 *                 frames as above, and its channel is closed.
 */
int32_t ISO11898_Disconnect(int32_t handle);

/*
 * Gives ISO11898_HARDWARE_PRESENT, or ISO11898_HARDWARE_ABSENT once the driver has reported the
 * loss of the device, or ISO11898_INVALID_HANDLE. Does not call the driver.
 */
int32_t ISO11898_GetHardwareStatus(int32_t handle);

/*
 * Sets a parameter of a device index, connected or not. The value is kept until the process ends.
 * Calls for one index run one after the other, and may wait for the driver.
 *
 * OK              Stored, even if the driver refuses a bit rate, timing or filter. A refused filter
 *                 shows only in the log. So does a refused bit rate or timing if all four timing
 *                 values are nonzero; while any is 0, which is the default, it shows nowhere.
 * FAILED          The index could not be set up for its first use.
 * OUT_OF_RANGE    No such device index or parameter.
 * DRIVER_REFUSED  The driver refused the loop-back setting, as it does with no connection.
 */
int32_t ISO11898_Ioctl(uint32_t deviceIndex, int32_t ignored, int32_t parameter, uint32_t value);

/*
 * ISO11898_READ_FRAME takes the oldest received frame, and never waits for one. message->data must
 * have room for 8 bytes. dataLength is the frame's length code, which can be above 8; no more than
 * 8 bytes are written. Error frames are not reported. While ISO11898_QUEUE_LENGTH frames lie
 * unread, newer ones are lost without notice.
 *
 * ISO11898_READ_CLOCK asks the driver for its clock, and writes only message->timeStamp.
 *
 * OK              *message is filled in. No other result writes to it.
 * NO_FRAME        No frame is waiting.
 * INVALID_HANDLE  No connection has this handle.
 */
int32_t ISO11898_Read(int32_t handle, int32_t mode, Iso11898Message* message);

/*
 * Queues a copy of a frame, and never waits for the driver. The driver gets the frames in order. A
 * frame waits while the driver's own queue is full; one that the driver refuses for another reason
 * is discarded without notice. With a dataLength of 0, message->data is not used.
 *
 * OK              Queued. No other result queues anything.
 * INVALID_HANDLE  No connection has this handle.
 * OUT_OF_RANGE    dataLength is above 8.
 * QUEUE_FULL      ISO11898_QUEUE_LENGTH frames are waiting, or there is no memory for one more.
 */
int32_t ISO11898_Write(int32_t handle, const Iso11898Message* message);

#ifdef __cplusplus
}
#endif

#endif
