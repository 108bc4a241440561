// The sound device of the page: plays the samples the program's side sends in chunks, and asks for the
// next chunk whenever fewer than `ahead` frames are buffered or on their way. The program's tone player is
// thereby pulled on the audio clock. Counts what it played and how often it ran dry.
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
    this.played = 0;
    this.underruns = 0;
    this.lateUnderruns = 0;  // after the first second of sound
    this.lastReport = 0;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  receive(message) {
    if (message.start) {
      this.chunk = message.start;
      this.ahead = 3 * message.start;
      this.sounding = true;
      this.read = this.buffered = this.requested = this.played = 0;
      this.underruns = this.lateUnderruns = 0;
      this.ask();
    } else if (message.stop) {
      this.sounding = false;
      this.buffered = this.requested = 0;
      this.report();
    } else if (message.samples && this.sounding) {
      const s = message.samples;
      const size = this.ring.length;
      let write = (this.read + this.buffered) % size;
      for (let i = 0; i < s.length && this.buffered < size; ++i) {
        this.ring[write] = s[i];
        write = (write + 1) % size;
        ++this.buffered;
      }
      this.requested = Math.max(0, this.requested - s.length);
    }
  }

  ask() {
    while (this.sounding && this.buffered + this.requested < this.ahead) {
      this.port.postMessage({ need: this.chunk });
      this.requested += this.chunk;
    }
  }

  report() {
    this.port.postMessage({ played: this.played, underruns: this.underruns, lateUnderruns: this.lateUnderruns });
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.sounding) {
      out.fill(0);
      return true;
    }
    const n = Math.min(out.length, this.buffered);
    for (let i = 0; i < n; ++i) {
      out[i] = this.ring[this.read];
      this.read = (this.read + 1) % this.ring.length;
    }
    this.buffered -= n;
    if (n < out.length) {
      out.fill(0, n);
      ++this.underruns;
      if (this.played >= sampleRate) ++this.lateUnderruns;
    }
    this.played += out.length;
    this.ask();
    if (currentTime - this.lastReport >= 0.25) {
      this.lastReport = currentTime;
      this.report();
    }
    return true;
  }
}

registerProcessor('canvas-feed', CanvasFeed);
