// SPDX-License-Identifier: GPL-2.0-or-later
// The sound device of the page: plays the samples the program's side sends in chunks, and asks for the
// next chunk whenever fewer than `ahead` frames are buffered or on their way. The program's tone player is
// thereby pulled on the audio clock. Counts what it played and how often it ran dry.
// When the program's side says the rest is silence, it plays out what it holds, asks for nothing more and
// says when it is drained (the page then suspends the audio clock), until the flow is resumed.
// Each chunk comes with the source frame of its first sample; the device says at which audio-clock time it
// began to play it, so that the page can show each picture when its tone is heard.
class CanvasFeed extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(1 << 15);
    this.read = 0;
    this.buffered = 0;
    this.requested = 0;
    this.chunk = 0;
    this.ahead = 0;
    this.sounding = false;
    this.resting = false;
    this.rest = 0;         // which rest the drained report is for
    this.drained = true;   // the current rest was reported drained
    this.priming = false;  // resumed, and the first new chunk has not played yet: silence is expected
    this.fresh = false;    // a chunk came since the resume
    this.played = 0;
    this.underruns = 0;
    this.lateUnderruns = 0;  // after the first second of sound
    this.lastReport = 0;
    this.written = 0;  // samples ever put into the ring, and taken out of it
    this.taken = 0;
    this.chunks = [];  // [ring sample at which a chunk begins, its source frame], oldest first
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(message) {
    if (message.start) {
      this.chunk = message.start;
      this.ahead = 3 * message.start;
      this.sounding = true;
      this.resting = this.priming = false;
      this.read = this.buffered = this.requested = this.played = 0;
      this.written = this.taken = 0;
      this.chunks = [];
      this.underruns = this.lateUnderruns = 0;
      this.ask();
    } else if (message.rest) {
      this.resting = true;
      this.rest = message.rest;
      this.drained = false;
      this.requested = 0;
    } else if (message.resume) {
      this.resting = false;
      this.priming = true;
      this.fresh = false;
      this.ask();
    } else if (message.stop) {
      this.sounding = this.resting = false;
      this.taken += this.buffered;
      this.buffered = this.requested = 0;
      this.chunks = [];
      this.report();
    } else if (message.samples && this.sounding) {
      const s = message.samples;
      this.fresh = true;
      const size = this.ring.length;
      const count = Math.min(s.length, size - this.buffered);
      const write = (this.read + this.buffered) % size;
      const first = Math.min(count, size - write);
      this.ring.set(s.subarray(0, first), write);
      if (count > first) this.ring.set(s.subarray(first, count), 0);
      if (count > 0 && message.frame !== undefined) this.chunks.push([this.written, message.frame]);
      this.buffered += count;
      this.written += count;
      this.requested = Math.max(0, this.requested - s.length);
    }
  }

  // `began`: a chunk's first sample just played, [source frame, audio-clock time], told with the request.
  ask(began = null) {
    while (this.sounding && !this.resting && this.buffered + this.requested < this.ahead) {
      this.port.postMessage(began ? { need: this.chunk, began: began[0], at: began[1] } : { need: this.chunk });
      began = null;
      this.requested += this.chunk;
    }
    if (began) this.port.postMessage({ began: began[0], at: began[1] });
  }

  report() {
    this.port.postMessage({ played: this.played, underruns: this.underruns, lateUnderruns: this.lateUnderruns });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.sounding || (this.resting && this.buffered === 0)) {
      out.fill(0);
      if (this.resting && !this.drained) {
        this.drained = true;
        this.report();
        this.port.postMessage({ drained: this.rest });
      }
      return true;
    }
    const n = Math.min(out.length, this.buffered);
    const first = Math.min(n, this.ring.length - this.read);
    out.set(this.ring.subarray(this.read, this.read + first));
    if (n > first) out.set(this.ring.subarray(0, n - first), first);
    this.read = (this.read + n) % this.ring.length;
    this.buffered -= n;
    // The latest chunk that began in this block, with the audio-clock time of its first sample.
    let began = null;
    while (this.chunks.length && this.chunks[0][0] < this.taken + n) {
      const [at, frame] = this.chunks.shift();
      began = [frame, currentTime + (at - this.taken) / sampleRate];
    }
    this.taken += n;
    if (n === out.length && this.fresh) this.priming = false;
    if (n < out.length) {
      out.fill(0, n);
      if (!this.resting && !this.priming) {
        ++this.underruns;
        if (this.played >= sampleRate) ++this.lateUnderruns;
      }
    }
    // The audio clock while the flow runs; only the samples themselves while it starts or stops.
    this.played += this.resting || this.priming ? n : out.length;
    this.ask(began);
    if (currentTime - this.lastReport >= 0.25) {
      this.lastReport = currentTime;
      this.report();
    }
    return true;
  }
}

registerProcessor('canvas-feed', CanvasFeed);
