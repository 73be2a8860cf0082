// The converter's loop, written once over a kernel, and the method it
// follows.  Each kernel's source file instantiates it (steps_of), compiled
// with that kernel's instruction set.
//
// The method
//
//   convert(input):
//     write "("
//     while a byte is in hand:
//       while the block holds a chunk and the byte behind it:
//         if spans pay and the last chunk was sparse:
//           if take_span() took its whole run: continue       (span_step.h)
//         if spans pay, the last chunk was dense and the tab width is 1,
//         2, 4 or 8:
//           if take_dense_run() took its whole run: continue  (dense_step.h)
//         classify the chunk into masks and codes              (chunk_step.h)
//         take it up to the first byte that needs the general
//           case: a wrap, a full page, a wide tab, a Control-Z
//         if that stopped early: leave the chunks
//       take one byte in the general case                      (byte_step.h)
//     write ") n p", CR LF, FF
//
//   take_chunk(chunk):
//     if no byte can wrap, fill the page, end the text or find a tab it
//     cannot take: take the whole chunk; else find the first such byte
//     work out each tab's spaces from where its line starts
//     dense: write every byte from the table of code texts (the AVX2 and
//       SSE2 kernels: two at a time, from a table of the pairs' texts;
//       the AVX-512 kernel: by shuffles)
//     sparse: copy the plain runs a whole chunk at a time, with the text
//       of each special between them, the first four specials in steps
//       with no branch on how many there are
//
//   take_dense_run(chunks), a call of its own:
//     chunk by chunk while it is dense and usual: classify it (the SSE2
//       kernel: only what a dense chunk needs, and the chunk it stops at
//       once more in full), work out each tab's spaces from the last tab or
//       line start before it alone, the first tabs in fixed steps, and the
//       column at the end from the last line start; write every byte as
//       take_chunk does (the AVX2 and SSE2 kernels: from the keys of the
//       pairs, each tab put into the key of its pair)
//
//   take_span(chunks):
//     pass 1 (list_span, a call of its own), chunk by chunk while it is
//       usual, sparse and holds no stopper: classify it (the AVX2 kernel:
//       by two lookups of each byte's halves), bound its column (where the
//       width is far, its tabs by its specials and its last LF by the chunk's
//       end), count its LFs against the page, and list its specials as one
//       word of bits (and, where a plain run would outgrow a chunk copy, the
//       byte there)
//     pass 2, one loop over every bit listed in the whole span: copy a
//       chunk of bytes from the last listed one, then the listed byte's
//       text, looked up by the byte and, for a tab, by where it stands in
//       its interval, from where the column was last a multiple of the tab
//       width
//     the column at the end: from the last LF, through the tabs behind it
//       (span_end_column, once a span)
//
// What each optimisation bought.  Measured on an AMD EPYC with AVX2 with
// bench/compare.py (against cat and the naive build, the program with the
// plain loop) and bench/side_by_side.py (builds or kernels against each
// other, interleaved): Release, one core, 100 MB read from the page cache
// to /dev/null, best of 7 to 21 runs.
//   1. Blocks of 128 KiB through the file descriptors, as cat reads: a
//      millisecond of 37 on ordinary text.
//   2. Chunks classified into masks a block at a time, the plain runs
//      copied whole.  MB/s of ordinary and hostile text by kernel: the plain
//      loop (the naive build) 345 and 88; the portable kernel, a byte a
//      block, 780 and 131; SWAR, 8 bytes, 1082 and 353; SSE2, 16 bytes, 1813
//      and 512; AVX2, 32 bytes, 2916 and 607.
//   3. Dense chunks go out code by code from a table, each text stored as
//      8 bytes, not 16: a narrower store crosses fewer cache lines, which
//      made hostile text 10% faster.
//   4. After a sparse chunk LF, CR LF and tab are looked for first, and the
//      rare control bytes only where the counts say there are any; after a
//      dense one every class at once and the plain bytes only if the chunk
//      turns out sparse.
//   5. The usual chunk is taken whole on a path of its own, with no search
//      for a wrap, a full page or a wide tab.
//   6. Spans: before them, a loop per chunk over its specials and a branch
//      on whether it held a tab cost ordinary text about a quarter of its
//      time in mispredicted branches.  Working out the tabs in the writing
//      pass, where every LF and tab is met in order, took the longest chain
//      out of the first pass; one word of bits a chunk in place of five
//      slots, and the step to the next chunk's bits by conditional moves
//      (x86_64_moves.h), took out the rest.  Counting a span's tabs in
//      lanes, not from a mask, made the SWAR kernel 4% faster, and the plain
//      selects written as masks (bits.h) 4.5% more.  Where tests by lanes
//      are dear (SWAR, portable), a span's chunk finds only its plain bytes
//      by lanes and sorts its few specials one by one: SWAR from 800 to
//      1053 MB/s, portable from 391 to 771.
//   7. Each loop comes with spans and without, chosen by the settings:
//      below a width of 128 spans cannot pay, and the loop without them
//      keeps its registers for the general case (AVX2 at -w80: 1647 MB/s).
//   8. The kernel is chosen once per run: CPUID can cost a trip to the
//      hypervisor, a few microseconds for each of 10,000 small inputs.
//   9. The program is linked statically: a start costs half of what
//      loading the C++ runtime would (0.51 ms for a tiny input).
//  10. The classification of a span's chunk is not unrolled by hand: with
//      the masks of eight SWAR blocks live at once the registers ran out,
//      and the loop as the compiler lays it out was 4% faster.
//  11. A dense chunk's codes index an 8-byte text and a length of their
//      own, byte by byte: no offsets scaled ahead, whose vector loads of
//      the codes waited for the stores of the tabs' codes.  Hostile text
//      by kernel, against the offsets (time): AVX2 0.897, SSE2 0.954, SWAR
//      0.971, portable 1.01.
//  12. Spans, against 11 (time of ordinary text): where the width is 2048
//      or more, a chunk's specials bound its tabs, which need no count
//      (AVX2 0.97, SSE2 0.99, SWAR 0.98; below that width, at -w132, the
//      looser bound took 1.6 times as long, so there the loop counts
//      them); the writing pass takes its texts as in 11, and a tab's
//      spaces for a power of two as 1 + (~column & (width - 1)).  With
//      both, against 8955bf9: AVX2 0.938, SSE2 0.924, SWAR 0.961, portable
//      0.884; 208 instructions a chunk with AVX2, not 232.
//  13. A span keeps no codes: its writing pass reads the listed bytes, and
//      the byte before each, in the input.  A chunk's bound for a plain
//      run comes from the last bit of the chunk before, in one step with
//      the last byte of a chunk that lists none.  Against 12, ordinary
//      text: AVX2 0.94 to 0.98, SSE2 0.946, SWAR 0.96; 204 instructions a
//      chunk with AVX2, 373 SSE2 (not 388), 544 SWAR (587), 874 portable
//      (1015).
//  14. The first pass leaves its loop by one test, and whether the span
//      took its whole run follows from how many chunks it took: no flag
//      kept across the loop.  Against 13, ordinary text: AVX2 0.95 to
//      0.976, SSE2 0.986, SWAR and portable 1.0; 200 instructions a chunk
//      with AVX2.
//      With 11 to 14, against 8955bf9 (time, best of 15: ordinary,
//      hostile, -w80): AVX2 0.896, 0.919, 0.975; SSE2 0.910, 0.976, 0.995;
//      SWAR 0.949, 0.979, 1.004; portable 0.902, 0.941, 0.865.
//      Instructions a chunk (cachegrind, 10 MB of make_corpus text), the
//      same three, before and after: AVX2 233, 640, 312 and 200, 620, 319;
//      SSE2 432, 833, 507 and 368, 793, 507; SWAR 625, 1490, 1145 and 547,
//      1482, 1146; portable 1046, 2317, 2623 and 873, 2343, 2626.
//  15. Tried and not kept.  Spans of 128 and 256 chunks: 202.6 and 201.9
//      instructions a chunk with AVX2 against 204, too little to measure.
//      The tabs bounded by the specials at every width: -w132 took 1.6
//      times as long; chosen by a test in the loop rather than by a loop
//      of its own: 214, 401, 617 instructions (AVX2, SSE2, SWAR) against
//      208, 388, 587.  The AVX2 kernel's constants loaded from a table the
//      compiler cannot see into, where it rebuilt them from a general
//      register in each dense chunk: 616 instructions of hostile text
//      against 618, 220 of ordinary against 204.  The classification after
//      a dense chunk not unrolled: 626 and 806 instructions (AVX2, SSE2)
//      against 618 and 797; unrolled by two, SSE2 took 0.96 of the time on
//      hostile text but 1.03 at -w80.  put_codes() unrolled over a whole
//      chunk: 735 instructions against 618.  A dense chunk's first four
//      tabs in steps that do nothing past the last, for no loop exit to
//      mispredict: hostile text 1.043 of the time with AVX2, 1.057 SSE2.
//  16. A kernel may write dense chunks its own way (K::put_codes).  The
//      AVX-512 kernel looks up each byte of the texts of all 64 codes at
//      once (vpermi2b), and stores eight texts a register with the bytes
//      past each length squeezed out (vpcompressb), so no store waits for
//      the length of the text before it.  Against the AVX2 kernel (time,
//      side_by_side.py, best of 21 and 31): hostile 0.760 and 0.731,
//      ordinary 1.026 and 0.975, -w80 0.916 and 0.953.  With the generic
//      put_codes() it did not pay (hostile 0.97 to 1.03, ordinary 1.00 to
//      1.02): a 64-byte block saves about 15 instructions a chunk.  Its
//      texts gathered eight codes at a time took 1.78 times as long.
//  17. The AVX2 and SSE2 kernels write a dense chunk two codes at a time
//      (x86_64_dense.h): each pair's two text ids, found in lanes, index a
//      table of the texts of every pair, 16 bytes each, and of their
//      lengths: one load of the text, one store and one step of the chain
//      of lengths a pair, 5 instructions, where put_codes() takes 5 a byte.
//      Hostile text, against 8955bf9 (time, side_by_side.py, best of 31,
//      two sittings): AVX2 0.79 and 0.91 (main 0.95), SSE2 0.90 and 0.855
//      (main 0.97); ordinary text and -w80 as before (AVX2 0.80 and 1.00,
//      SSE2 0.84 and 1.01; SWAR 0.95, 0.97, 1.00 and portable 0.885,
//      0.955, 0.91, whose code is unchanged).  Instructions a chunk
//      (cachegrind, 10 MB of make_corpus text; hostile, ordinary, -w80),
//      before and after: AVX2
//      620, 200, 319 and 472, 201, 314; SSE2 793, 368, 507 and 657, 368,
//      507.  The table is 256 KiB of texts and 32 KiB of lengths (the
//      program's text from 1.22 to 1.51 MB); a text touches the pages of
//      the pairs it holds: peak memory of 1 GiB of hostile text 1424 KiB,
//      not 1036 (ordinary text 1112, not 1036).  put_codes() is a call:
//      inlined into the loop, it made ordinary text 2-8% slower; and the
//      SSE2 kernel's keeps the registers XMM6 to XMM15 (the Microsoft
//      ABI), without which the loop reloaded its constants at every chunk
//      (507 instructions a chunk at -w80, not 519).
//  18. Tried and not kept (hostile text, time against main unless
//      said).  For 17: the pairs' keys and where each text starts (a
//      prefix sum of the codes' lengths in lanes) stored and loaded back,
//      or taken out of the lanes one by one, so that no store waits for
//      the lengths before it: 1.06 to 1.14, as the loads of stored lanes
//      wait for the stores and a lane out of a register is dear; the
//      same with a text of 8 bytes a code: 1.12 to 1.18; the keys taken
//      out four at a time through a general register: 0.98 of one at a
//      time; the lengths of the codes worked out in lanes in place of the
//      table's: 1.3 (AVX2), the compiler rebuilding each constant.  A
//      dense chunk's tabs: their spaces and the column at the end worked
//      out in lanes (a running maximum of the places of the line starts
//      and tabs, which fixes each tab's column modulo the tab width), no
//      loop over the tabs: right, but 1.16 (SSE2's lanes) and 1.42
//      (AVX2's) of 17's time, as each chunk waits for its lanes before its
//      first store; the loop's spaces from the distance to the last line
//      start or tab, not from the tab before: AVX2 0.98, SSE2 1.04 of
//      17's time; no store of the tabs' codes ahead of the vector load
//      (measured by leaving them out): AVX2 0.97, SSE2 1.0, too little
//      for a second array of codes; the highest line start found without
//      a branch on none where the processor has no LZCNT (SSE2): 1.0.
//      Without its tab loop at all a dense chunk would take 0.735 (AVX2)
//      and 0.87 (SSE2) of 17's time: the loop, its mispredicted end and
//      the wait of the next chunk's column for its last tab are what is
//      left to win there.
//  19. The first pass of a span, its scalar steps: the bound of a plain
//      run is one bit, one on from the last listed bit of the chunk
//      before, rotated to the first byte past the chunk's end, and set
//      where no special comes first with no test (a plain byte listed too
//      early now and then: 2.41 listed bytes a chunk, not 2.38); the column
//      from the leading zeros of the LFs with no branch where the processor
//      lacks the instruction; the pass a call of its own (list_span), its
//      chunks and its words of `listed` stepped by one index, where it kept
//      its end and two constants on the stack.  Instructions a chunk of
//      ordinary text (cachegrind, 10 MB of make_corpus text): 14 fewer
//      with AVX2 (4 for the bound and the count, 9 for the index and the
//      rotate, 1 for the call), 20 with SSE2.
//  20. The AVX2 kernel finds "(", ")" and "\" by one lookup of their low
//      four bits (vpshufb) and a compare, not by four instructions: 188.7
//      instructions a chunk of ordinary text, not 194.8, and -w80 299, not
//      319.
//  21. The writing pass of a span: its texts by the byte and the phase of a
//      tab in its interval (SPAN_PHASE_CODES, 18 KiB, for tab widths of 1,
//      2, 4 and 8), so that a tab's code needs no select; a stop (LF or
//      tab) told by one compare, as a span holds no byte below CR but LF
//      and tab; the CR before a listed byte looked up in a table of 256;
//      the output kept as one sum, its shift from the input, so that the
//      place of a run and of a text are that sum and an index; its bits
//      found with no test for none.  39 instructions a listed byte to 30
//      with AVX2: 17 fewer a chunk of ordinary text (phase 4.8, sum 4.8,
//      stop 4.7, CR 2.3), 21 with SSE2 (no test for none 7.2 of them).
//  22. Where there is no AVX, the chunk copy goes in 16-byte vectors: a
//      vector of 32 bytes went through the stack, 15 instructions for 8.
//      The SSE2 kernel counts a span chunk's LFs and specials in lanes
//      (COUNTS_BY_LANES), not by a population count of 17 instructions
//      each.  SSE2, instructions a chunk of ordinary text: 368 to 353 for
//      the copy, 327 to 315 for the counts.
//      With 19 to 22, against 8955bf9 (time, side_by_side.py, best of 21,
//      main fed67a3 beside them; ordinary, hostile, -w80): AVX2 0.796,
//      0.875, 0.973 (main 0.888, 0.843, 1.016); SSE2 0.754, 0.823, 0.936
//      (main 0.905, 0.827, 0.989); SWAR 0.859, 0.992, 0.994 (main 0.936,
//      0.982, 1.000); portable 0.792, 1.018, 0.877 (main 0.947, 0.953,
//      0.900).  Hostile text again, best of 11: AVX2 0.813 (main 0.847),
//      portable 1.018 (main 1.010).  An earlier sitting, beside a95cd9e:
//      ordinary AVX2 0.855 (main 0.898), SSE2 0.863 (main 0.906).
//      Instructions a chunk (cachegrind), the same three texts, main and
//      after: AVX2 201, 472, 315 and 163, 473, 298; SSE2 368, 657, 507 and
//      300, 662, 481; SWAR 547, 1482, 1146 and 477, 1487, 1126; portable
//      873, 2343, 2626 and 805, 2343, 2605.  Hostile text and, for the
//      portable kernel, -w80 moved from 0.97 to 1.11 of main's time from
//      one build to the next with the same instructions: the placement of
//      their loops, which moves with the code around them (with the old
//      chunk copy, the same).  The portable kernel's hostile text, whose
//      dense path is main's, took 1.04 to 1.11 of main's time in three sittings,
//      and d977131's 1.06 beside them.
//  23. No clearing of the destination ahead of each TZCNT of the writing
//      pass (X86Moves::first_bit) and each POPCNT of the AVX2 kernel, which
//      the compiler puts there against a false dependence of some
//      processors: instructions a chunk of ordinary text, AVX2 162.6 to
//      156.2, SSE2 300.3 to 295.5; time 0.824 of 8955bf9's against 0.829
//      (AVX2), SSE2 0.849 to 0.875 either way, best of 15.
//  24. Tried and not kept.  Without AVX, the chunk copy in 32-byte vectors
//      as before (SSE2): 317 instructions a chunk of ordinary text against
//      303, for 804 of hostile against 808; after a95cd9e, hostile 654.5
//      against 659.5 and the same time (1.027 and 1.028 of main's).  take_span a call of its own,
//      like its first pass: 162.9 instructions a chunk with AVX2 against
//      162.4, and SSE2 hostile text 812 against 808.
//  25. A whole dense chunk's tabs where the tab width is a power of two of at
//      most 8, in the loops with spans (take_dense_chunk): no chain and no loop
//      to leave.  After a tab the column is a multiple of the tab width and
//      after a line start it is 0, so a tab's spaces follow from its distance
//      to the last tab or line start before it (the leading zeros of the events
//      below it); the first 6 tabs in fixed steps, those past the last writing
//      a spare code behind the chunk, a loop only for the rest (about one chunk
//      of 12 of hostile text has more); the places and spaces beyond one of the
//      steps kept a byte each in two words, and the column at the end from the
//      last line start plus the spaces of the steps behind it, picked out by
//      one add and mask of the places' bytes and summed by one multiply.
//      Hostile text against 8955bf9 (time, side_by_side.py, best of 21, main
//      6ddf309 beside it): AVX2 0.805 (main 0.822), SSE2 0.783 (0.902), SWAR
//      0.914 (0.976), portable 0.967 (1.005); best of 15: AVX2 0.796 (0.812),
//      SSE2 0.777 (0.864).  Ordinary text as before (AVX2 0.876, SSE2 0.854,
//      SWAR 0.879, portable 0.849; main 0.873, 0.861, 0.896, 0.846), and -w80
//      (0.991, 1.108, 1.000, 0.842; main 0.989, 0.969, 0.990, 0.859), whose
//      loop does not take the path: SSE2 -w80 took 0.97 to 1.14 of main's time
//      in five sittings, with 482.3 instructions a chunk against 480.9 (the
//      placement of its loop, as in 22).  Instructions a chunk (cachegrind, 10
//      MB of make_corpus text; hostile, ordinary, -w80), main and after: AVX2
//      473, 156.2, 295.8 and 517, 156.0, 295.5; SSE2 659, 295.4, 480.9 and 724,
//      295.4, 482.3; SWAR 1487, 477.2, 1125.7 and 1545, 474.7, 1127.4; portable
//      2343, 805.0, 2604.5 and 2405, 804.8, 2607.2.
//  26. Tried and not kept for 25 (hostile text, time against main fed67a3,
//      whose instructions a chunk were 472 and 657 with AVX2 and SSE2).  The
//      column at the end from the spaces of the steps behind the last line
//      start picked out by two population counts (the chunk's tabs and those
//      behind it): 8 steps 569 and 789 instructions, AVX2 0.98 to 1.03, SSE2
//      1.02; 6 steps 534 and 749 (SWAR 1589 against 1482, portable 2372 against
//      2343), AVX2 0.99 to 1.0, SSE2 0.98 to 1.0, SWAR 0.99, portable 1.09; 4
//      steps 507 and 717, AVX2 1.0, SSE2 1.05: where the processor has no
//      POPCNT (SSE2) the counts cost what the steps save.  With 6 steps and no
//      sum at all (wrong output, a measurement only) AVX2 0.97, SSE2 0.935;
//      with no store of the tabs' codes (the same) AVX2 0.97, SSE2 0.99.  The
//      compiler makes about 18 instructions of a step (the tab's place, a mask
//      up to it, its leading zeros, the spaces, the store, and moves between),
//      so the steps cost nearly what the mispredicted end of the loop did; what
//      a chunk without its tab loop saved in 18 (0.735 with AVX2) they do not
//      reach.  As 25 with 5, 7 and 8 steps, against main 6ddf309 (best of 25):
//      AVX2 0.923, 0.939, 0.964 and SSE2 0.931, 0.931, 0.958, where 6 took
//      0.919 and 0.904.
//  27. A run of dense chunks, after a dense chunk, in a call of its own
//      (take_dense_run), with the tab width a power of two of at most 8:
//      its loop keeps the constants of the classification in registers,
//      which the call of put_codes() clobbered at every chunk of the main
//      loop (its YMM registers all; the vector constants were built again
//      from general registers, three instructions each), and the AVX2
//      kernel's put_codes() is inlined there (put_chunk_codes).  The main
//      loop takes a dense chunk after a sparse one as before item 25.  The
//      chunk at which a run stops goes back to the loop classified: where
//      every chunk stops it (a line of tabs that has passed far_column),
//      classifying it twice took SWAR 1.19 and portable 1.38 of 8955bf9's
//      time on make_corpus's tabs text; handed back, 1.00 and 0.92.  The
//      LFs of a chunk counted for the page only where it could end within
//      the chunk: hostile text, instructions a chunk 720 to 693 (SSE2),
//      1515 to 1484 (SWAR), 2459 to 2419 (portable); time against main
//      0.97 (SSE2), 0.95 (SWAR), AVX2 as before.
//      Hostile text against main 6038a86 (time, side_by_side.py, best of
//      15): AVX2 0.914, SSE2 0.948, SWAR 1.010, portable 0.838; against
//      8955bf9: 0.753, 0.761, 0.913, 0.904.  Ordinary text and -w80 as
//      before (against main: AVX2 0.962, 0.998; SSE2 1.011, 1.002; SWAR
//      1.006, 1.009; portable 0.999, 0.959).  The AVX2 kernel's put_codes()
//      a call in the run as well: hostile text 0.778 of 8955bf9's time,
//      against 0.736 inlined (best of 21); the SSE2 kernel's inlined, 0.738,
//      against 0.729 as a call, which keeps its registers (item 17).
//      Instructions a chunk of hostile text (cachegrind, 10 MB of
//      make_corpus text), main and after: AVX2 517 and 454, SSE2 724 and
//      679, SWAR 1545 and 1492, portable 2405 and 2443.
//      Tried and not kept: a dense chunk's tabs as three planes of bits,
//      bit k of each tab's spaces less one, found for all tabs at once by
//      the carries of one add a plane (each line start or tab, one bit
//      on, starts a run that the add fills up to the next), and written
//      in order from one word that PDEP and PEXT make of the planes: 507
//      instructions a chunk of hostile text against 517 and 1.01 of main's
//      time with AVX2 (SSE2, its steps reading the planes bit by bit, 783
//      and 1.11); tidied, 155 instructions a chunk for the tabs, as many
//      as the steps of 25.
//  28. Tried and not kept for 27 (hostile text, time against 27 unless
//      said; instructions a chunk, cachegrind, against 454 with AVX2 and
//      679 with SSE2).  A dense chunk's tabs in lanes (AVX2): the place of
//      each line start and tab one byte on, a running maximum of them
//      over the chunk (shifts and maximums in each half, then across), and
//      the spaces from the place less that maximum: 412 instructions but
//      1.12 of the time, and 1.18 with the first line's tab put right in
//      lanes so that no chunk waits for the column of the last (422): the
//      vector units, which the pairs' keys and texts keep busy, take what
//      the general registers did.  The keys of the pairs taken out four at
//      a time through a general register: 485 and 714 instructions, AVX2
//      1.0, SSE2 1.02.  Each chunk's texts written a chunk late, behind the
//      codes of the next one's tabs, so that no load of the codes waits
//      for the stores of its tabs' codes: 470 instructions, AVX2 1.2 (the
//      same stores left out altogether, a measurement only, write fewer
//      spaces and so are no measure of the wait).  The lowest tab found
//      with no branch on none where the processor has no TZCNT (SSE2): 705
//      instructions, 1.01.  A classification of the run's own, without the
//      masks it does not need: 453 and 676, as the compiler already drops
//      them (the portable kernel 2285 against 2443, which is not worth a
//      second classification).  The lowest tab by a BSF that, where the
//      processor has no TZCNT, keeps its destination (64) for none, and
//      the leading zeros of the events below a tab with no test for none
//      (SSE2): 678 instructions against 693, and the same time.  5, 7 and
//      8 fixed steps for the tabs (item 25) in place of 6: 446, 476 and
//      more instructions with AVX2, times within 0.02 of 6's.
//  29. A span's steps, fewer and shorter.  The AVX2 kernel classifies a
//      span's chunk by its own classify_span_chunk(): two lookups of each
//      byte (vpshufb), by its low and its high four bits, whose AND gives
//      its classes as bits, a class being a rectangle of halves; the
//      specials are those whose classes, added to a constant, reach the top
//      bit, with the byte's own top bit; the stoppers are found by one
//      test at the end, of the classes of every byte but a CR's where an LF
//      follows, not by a mask a block.  Where the width is far,
//      the column after an LF is bounded by CHUNK, which needs no place of
//      the last LF (nor, with the SSE2 kernel, its bits at all).  A chunk's
//      counts are as wide as the column, with no widening; the bound of a
//      plain run is the bit above the last listed one, rotated (BSR, a
//      rotate), and the bits through the first special one instruction
//      (BLSMSK).  The writing pass copies the run behind each listed byte
//      after its text, not the run before it ahead of it, so that it keeps
//      no place of the run; takes the CR before a listed byte from a table
//      as wide as the sum it changes; steps to the next chunk's bits by the
//      flags of the step that clears a bit, with the next chunk's bits in
//      hand, so that the load of a chunk's bits waits on no step of the
//      chunk before (the x86-64 kernels; in plain C++ a select of them
//      took more).  Ordinary text against 8955bf9 (time, side_by_side.py,
//      best of 21, main ad02b94 beside it): AVX2 0.791 (main 0.841), SSE2
//      0.871 (0.887), SWAR 0.872 (0.883), portable 0.808 (0.855); another
//      sitting, AVX2 0.815 (0.853), SSE2 0.856 (0.878).  Hostile text and
//      -w80, whose code is main's: AVX2 0.737, 0.953 (main 0.737, 0.943),
//      SSE2 0.760, 0.965 (0.755, 0.944), SWAR 0.917, 1.018 (0.900, 1.009),
//      portable 0.914, 0.848 (0.799, 0.965), the placement of their loops
//      (as in 22: the portable kernel's hostile text 0.918 against main's
//      0.910 in the other sitting).  Instructions a chunk of ordinary text
//      (cachegrind, 10 MB of make_corpus text), main and after: AVX2 156.1
//      and 133.7 (the first pass 79.0 and 64.3, the writing pass 74.3 and
//      67.5), SSE2 295.6 and 263.2 (203.5 and 178.8, 89.0 and 82.1), SWAR
//      477.3 and 452.1, portable 802.8 and 783.7; at -w132, AVX2 180.0 and
//      158.7, SSE2 333.0 and 325.8.  By step, AVX2: the lookups 156.1 to
//      149.1; the bound, the counts and the column 142.0; the table of CRs
//      139.6; the run after the text 134.6; BSR 133.6; the bits in hand
//      136.1, by the flags of the clearing 133.7 (time 0.805 of 8955bf9's
//      against 0.807 without them, best of 15: no difference to tell, but
//      no instruction more); the stoppers by one test, not two, 132.8.
//  30. Tried and not kept for 29.  The first pass's test of the page as
//      the sign of the lines left after the chunk, and its column as one
//      select of two sums: 142.6 instructions a chunk against 139.6, the
//      compiler moving each between two registers.  The next chunk's bits
//      in hand in plain C++ (SWAR, portable), selected as masks: 469.0
//      instructions a chunk of ordinary text against 452.1 (SWAR).  The
//      SSE2 kernel's counts widened as unsigned: the compiler widens them
//      all the same.  The writing pass unrolled by 4, not 2 (ordinary text
//      against 8955bf9, best of 15): AVX2 0.799 against 0.787, SSE2 0.815
//      against 0.812, SWAR 0.884 against 0.870, portable 0.846 against
//      0.847; by 4 and not at all in another sitting, AVX2 0.787 and 0.796
//      against 0.777.
//  31. The AVX-512 kernel classifies a span's chunk itself, as the AVX2
//      kernel does since 29: each byte below 128 looks up what the span
//      needs of it (a CR, a stopper, a special) in a table of 128 bytes
//      (one VPERMI2B), and a byte from 128 up is a special by its top bit.
//      With the generic step, after 29, ordinary text took 1.01 to 1.06 of
//      the AVX2 kernel's time (side_by_side.py, best of 21, four sittings),
//      so that AVX-512 no longer paid on it; with its own, ordinary 0.908,
//      hostile 0.821, -w80 0.958 of the AVX2 kernel's time.
//  32. No vector load of a dense chunk's codes waits for the byte stores
//      of its tabs' codes, which it cannot take from them: it waited until
//      they had reached the cache.  The AVX2 and SSE2 kernels take the
//      codes into the keys of their pairs first (x86_64_dense.h, PairKeys,
//      a vector store for 8 or 16 keys), each tab goes into the key of its
//      pair by one add of a key's own width, whose store the load of the
//      key then takes whole, and the writing pass loads each key from
//      there, not from the lanes.  The AVX-512 kernel, whose masks are
//      bits, writes all its tabs' codes at once from three planes of bits
//      (tab_space_planes: the origin of each segment, from a line start or
//      tab to the next, filled over it by one add a plane, less p + 1 bit
//      by bit) and seven selects a chunk.  And the column at the end sums
//      the spaces of the tabs behind the last line start by one compare a
//      step, not from the bytes of two words.  Found by measurements of
//      main acb0d05 with parts left out (wrong output; AVX2, hostile text,
//      time against 8955bf9, main 0.75 to 0.78 beside it): without the
//      tabs' work 0.50 to 0.59; without the pairs' texts 0.35 to 0.37;
//      their loads but no stores 0.67; their stores all at one place 0.72;
//      the tabs' codes stored elsewhere 0.685, against main's 0.757.
//      A tab's weight in its key is looked up by its place, spare
//      included, not by its lowest bit: with AVX2 476.4 instructions a
//      chunk of hostile text, not 490.6, and 0.94 (best) to 0.97 (median)
//      of the time, of 31; SSE2 704.9, not 714.1, the same time.
//      Hostile text against 8955bf9 (time, side_by_side.py, best of 15,
//      main acb0d05 beside it; four sittings, the last with the weights
//      by place): AVX2 0.661, 0.673, 0.669, 0.623 (main 0.736, 0.749,
//      0.743, 0.709); SSE2 0.663, 0.677, 0.686, 0.722 (main 0.738, 0.755,
//      0.738, 0.801); the AVX-512 kernel, against the AVX2 kernel's of
//      8955bf9, 0.578 and 0.589 (main 0.660 and 0.655).  The AVX-512 kernel against the AVX2
//      kernel of the same build (best of 21): hostile 0.829, ordinary
//      0.967, -w80 0.993; main's AVX-512 kernel beside them took 0.924 on
//      hostile text, so that without its planes it would no longer be 10%
//      faster on either text, once the AVX2 kernel has its keys.  SWAR 0.858
//      and 0.899, portable 0.777 and 0.817 (main 0.866 and 0.896, 0.800 and
//      0.806), ordinary text and -w80 as before.  Instructions a chunk of
//      hostile text (cachegrind, 10 MB of make_corpus text), main and
//      after: AVX2 460.6 and 476.4, SSE2 692.6 and 704.9, SWAR 1484.4 and
//      1473.5, portable 2418.6 and 2400.8 (the keys' adds and loads more,
//      the column's bytes fewer: 507.7 and 741.7 with the bytes); ordinary
//      text and -w80 the same.
//  33. Tried and not kept for 32 (hostile text, time against main unless
//      said).  The AVX2 kernel's tabs by planes into its codes, the planes
//      turned into lanes by a shuffle of the word and a compare a plane:
//      504.8 instructions a chunk, 1.06 of main's time; with the codes by
//      adds of the planes' lanes, not selects, 474.8 and 1.05 (the pairs
//      wait for the planes' chain before their first load).  The lengths
//      of the pairs 32 bits wide, added from the table by one instruction:
//      435.5 instructions against 460.6 and main's time; with the keys,
//      against bytes, the same time (AVX2 83.4 and 82.6 ms, median of 20;
//      SSE2 100.8 and 99.5) for 33 instructions fewer.  Alone, before 32,
//      the keys stored and loaded one by one, not taken out of the lanes:
//      1.0.  The chain of lengths in 4 groups of 8 pairs or 8 of 4, each
//      from 0 and then added to the place: the same time (80.3, 81.0 and
//      82.2 ms).  The pairs' keys masked to 120 pairs (wrong output, a
//      measurement): the same time, so no load of the pair table misses a
//      cache that matters.  5 and 7 fixed tab steps with the keys: 460.0
//      and 498.3 instructions (AVX2) against 476.4, times within the noise
//      of 6's.  The leading zeros of the events below a tab by
//      __builtin_clzll, as they hold bit 0: no test for none without LZCNT,
//      but SSE2 703.4 instructions against 704.9 (SWAR 9, portable 8
//      fewer), too few to time.
//  34. Where the processor has no TZCNT and LZCNT (SSE2, and SWAR and
//      portable on x86-64), a dense chunk's tab steps count by BSF and BSR
//      (bits.h, trailing_zeros and leading_zeros_given_one): a BSF with one
//      move on its zero flag, not the library's clearing, count, test and
//      move; and a BSR whose 63 less folds into the sum it joins, where
//      the library's count XORs with 63 and tests for none (as 33's
//      __builtin_clzll still did).  Hostile text, instructions a chunk,
//      before and after: SSE2 704.9 and 670.9, SWAR 1473.5 and 1437.9,
//      portable 2400.8 and 2371.6; time against main, SSE2 0.96 (two
//      sittings), SWAR 1.0, portable 0.98.  Tried and not kept: TZCNT in
//      assembly for the kernels that have it, with no clearing ahead of
//      it: AVX2 470.2 instructions against 476.4, the same time (66.8 and
//      65.9 ms, best of 31); leading_zeros() by BSR and a move on its zero
//      flag, and the last form feed's place in count_page_lines() by
//      leading_zeros_given_one(): SSE2 and SWAR one instruction more,
//      portable 12 fewer.
//  35. The hot calls (convert_loop, take_dense_run, list_span) start on a
//      cache line, so that a change elsewhere in a kernel's file does not
//      move their loops across the processor's fetch blocks.  With 34
//      alone, the portable kernel's loop without spans had moved by 304
//      bytes, the same instructions to the last (2602.3 a chunk at -w80),
//      and took 1.156 of main's time at -w80 (best of 11; 1.17 by a
//      direct rerun, best of 15); on a cache line, 1.005.  The other
//      kernels and texts: 0.95 to 1.03 of main's time, as without it.
//  36. Where the processor has BMI (the AVX2 kernel), a dense chunk's tab
//      steps take a tab's bits through the lowest by BLSMSK and clear it
//      by BLSR, and the spaces beyond one by ANDN of the sum (bits.h,
//      bits_through_lowest, without_lowest_bit, not_and): the compiler
//      shared rest - 1 between the first two, four instructions for two,
//      and folded the NOT into a subtraction from a constant held in a
//      register of its own, which left the step short of registers.  A
//      step is 17 instructions, not 23.  Hostile text with AVX2, 440.5
//      instructions a chunk, not 476.4; the other kernels and texts the
//      same.  Time against main, interleaved, best of 41: 0.99 (49.1 and
//      49.4 ms; 0.649 and 0.653 of 8955bf9's).  Tried and not kept beside
//      it: the LFs behind a dense chunk's last form feed left uncounted
//      for the next chunk, which nearly always holds one (no count at all
//      on hostile text): SSE2 672.2 instructions, not 670.9, the mask kept
//      across chunks costing more registers than the count; a chunk's
//      control bytes bounding its LFs against the page: its LFs are never
//      counted where the page is long (10000 lines by default), 4 more;
//      the AVX2 keys stored 16 bytes at a time, so that the loads of the
//      keys take them from narrower stores: 0.998 of the time; a chunk's
//      texts written after the next chunk's tabs, from keys kept for two
//      chunks, so that the writing pass waits for no tab of its own
//      chunk: AVX2 1.013, SSE2 1.03.  Put into one key, every tab's add
//      (a wrong result, for a measurement) took 1.10: the keys' adds chain
//      through memory there, so that the time of a chunk follows its chain
//      more than its count.
//  37. A sparse chunk's first four specials go out in steps with no branch
//      on how many it holds (chunk_step.h, SPECIAL_STEPS), the loop after
//      them for the rest; a step past the last takes a spare code behind
//      the chunk's codes, whose text of one byte falls past the chunk's
//      output.  An ordinary chunk holds 2 to 5 specials, and where no span
//      is taken (-w80), the exit of the loop over them went wrong about
//      once a chunk (cachegrind's branch simulation: 0.93 of 1.9 a chunk).
//      At -w80, time against main, interleaved (side_by_side.py, best of
//      15, and runs in pairs, median of 31): AVX2 0.89 and 0.91, SSE2 0.98
//      and 0.98, SWAR 0.92 and 0.99, the AVX-512 kernel 1.02 and 0.92; 3
//      steps 0.93 and 5 steps 0.96 with AVX2, 2 steps 1.0.  Ordinary and
//      hostile text, whose chunks seldom take this step, 0.97 to 1.0.
//      Instructions a chunk at -w80: AVX2 327.2 against 292.7, SSE2 530.0
//      against 481.7, SWAR 1166.0 against 1125.8.  The portable kernel,
//      which classifies a byte at a time, took 1.037 of the time with them
//      (2640.4 instructions against 2602.3): a chunk takes it so long that
//      an exit gone wrong counts for little, and it keeps the loop.
//  38. Where a tab may wrap, the end of the segment behind it is the next
//      event's place or CHUNK, the lesser, by trailing_zeros(), which is
//      now TZCNT itself where the processor has it: the compiler had
//      tested for no later event by a branch, 0.17 of the 1.08 branches a
//      chunk gone wrong at -w80 (cachegrind's simulation).  At -w80 with
//      AVX2, 0.97 of the time (runs in pairs, median of 31; the AVX-512
//      kernel 0.96, SSE2 1.0), 324.5 instructions a chunk against 327.2.
//      In the dense tab steps, TZCNT without the clearing ahead: hostile
//      text with AVX2 434.3 instructions a chunk against 440.4, the same
//      time (1.0).  Tried and not kept: the first tab's place against the
//      chunk's taken bytes with no test for a tab (take_chunk): the branch
//      gone wrong moved into the tab loop, the same count.
//  39. A chunk that is not usual counts its LFs against the page only
//      where the page has no room for a chunk of them, as is_usual()
//      does: at -w80, where few chunks are usual, each counted them.
//      Instructions a chunk at -w80: SSE2 525.3 against 532.1, SWAR 1152.9
//      against 1166.0, portable 2591.7 against 2604.5, AVX2 318.7 against
//      324.5; time, runs in pairs (median of 31), SSE2 0.98, SWAR and AVX2
//      1.0.  And take_chunk() asks is_usual() only where a chunk fits
//      before `width` without its tabs, which are not counted otherwise:
//      SSE2 511.3, SWAR 1138.8, portable 2577.7 (AVX2 the same), time
//      0.96, 0.985 and 0.99 against the step before (AVX2 0.99, the
//      AVX-512 kernel 0.97).  The same test inside wraps_nowhere(), for
//      every caller: SSE2 509.5 at -w80, but hostile text 675.0 against
//      670.9, and AVX2 447.5 against 434.3, the compiler laying out the
//      run of dense chunks anew.
//  40. The SSE2 kernel's span step works a chunk's blocks one after the
//      other (bits.h, in_registers, after each block): interleaved, with
//      the two-operand instructions of SSE2, the compiler kept seven of
//      their vectors on the stack.  Ordinary text, instructions a chunk,
//      267.2 against 263.1, but 0.977 of the time (runs in pairs, median
//      of 41); at -w132, where the tabs are counted, 303.9 against 325.7
//      and 0.93.  Held with the counts alone, 260.1 instructions but 0.998
//      of the time; with the stoppers and bits alone, 0.993; with every
//      accumulator, the tabs' too where their count goes unread, 0.985.
//      The same after each block of classify_chunk() after a dense chunk,
//      its seven masks held: hostile text 1.43 of the time with SSE2 (713.0
//      instructions a chunk against 670.9), 1.27 with AVX2.
//  41. What a dense chunk's time is made of, measured with parts left out
//      or changed (wrong output; AVX2, hostile text, time against 36, runs
//      in pairs): without the writing pass 0.546, without the tab steps
//      0.853; in the writing pass, the lengths by a constant 0.965, no text
//      stores 0.960, stores 8 bytes wide 0.985, stores at four fixed places
//      0.953, the pair table held to 8 KiB 1.0, the keys loaded from a
//      static array 1.03, four keys a load 1.0.  No one part explains the
//      pass's share: it is bound by its chains more than by any one kind of
//      work.  Tried and not kept: the portable kernel's loops on 32-byte
//      lines (-falign-loops=32), 0.97 to 0.99 of the time in one sitting and
//      1.0 in the next; given to every kernel, AVX2 and SSE2 0.5 to 1%
//      slower.
//  42. A run of dense chunks classified for itself alone where the kernel
//      says RUN_CLASSES_LEAN (SSE2; dense_step.h, classify_run_chunk): the
//      masks that a dense chunk and is_usual() read, the line starts found
//      in lanes, so that four masks a block leave the registers, not six;
//      the chunk at which the run stops is classified once more in full.
//      Hostile text, instructions a chunk 670.9 to 624.6; time against
//      main 24197fe, runs in pairs (CPU time, median of 21), 0.955 and
//      0.968; side by side (best of 15) 0.661 of 8955bf9's, main 0.696.
//      For the other kernels it did not pay: AVX2 1.009 (437.9
//      instructions against 434.3), AVX-512 1.019; on make_corpus's tabs
//      text, where every run stops at its first chunk, SWAR 1.15 and
//      portable 1.45 (its line starts in lanes a byte at a time: 3142
//      instructions a chunk of hostile text against 2372).  Tried and not
//      kept beside it (hostile text, against 42): the pairs' keys worked out
//      from the classification's registers, not stored as codes and loaded
//      again, 610.8 instructions and the same time (1.005); the pairs'
//      lengths as 8-byte words added from memory, 4 instructions a pair,
//      not 5 (579.8, and AVX2 386.7), 0.99 and AVX2 1.02; the writing pass
//      unrolled 8 times, not 32, 1.04 and AVX2 1.03; the same four
//      instructions a pair with 4-byte lengths added into a 4-byte count
//      (inline assembly, so that the count needs no widening), 595.6 and
//      AVX2 404.3 instructions, 1.009 and AVX2 1.007; the run made again
//      for a tab width of 8, so that its mask is a constant, 628.7 and AVX2
//      438.6 instructions, 0.997 and 1.005; a joined CR counted as a line
//      start too, which changes no byte (its LF follows at once), 606.5
//      instructions but 0.984 and 0.991 of the time, too little for a mask
//      that would no longer be the line starts; 4, 5 and 7 tab steps in
//      place of 6, 1.031, 1.002 and 1.018.  What the SSE2 kernel's dense
//      chunk is made of (wrong output): without the tab steps 0.764 of the
//      time, without the writing pass 0.705, without the tabs' adds into
//      the keys 1.003, without the count of the spaces behind the last line
//      start 0.967.  The writing pass follows its loads and stores, not its
//      instructions: with an add from memory in place of a load and an add,
//      it took no less time.
//  43. Where the width is far (tabs bounded by the specials), the SSE2
//      kernel's span step no longer finds the places of a chunk's LFs,
//      which nothing reads there (span_step.h, classify_span_chunk): held
//      in a register after each block (40), they had been worked out and
//      stored unread.  Ordinary text, instructions a chunk 267.2 to 256.2;
//      time against main 543e6f0, runs in pairs (CPU time, median of 21),
//      0.970, 0.965 and 0.961.  At -w132, where the column is bounded by
//      the last LF's place, the places are still held after each block:
//      not held there, 307.8 instructions against 303.9, 1.017 of the time.
//  44. Without LZCNT, last_bit() is a BSR and one move on the zero flag it
//      sets for none, not leading_zeros() and a subtraction (bits.h): the
//      last line start of a dense chunk (take_dense_chunk).  SSE2, hostile
//      text, instructions a chunk 624.6 to 612.7 (SWAR 1438.0 to 1434.9,
//      portable 2371.7 to 2356.6); time against 43, runs in
//      pairs (CPU time, median of 21 and 31), 0.988 and 0.998; side by side
//      (best of 15) 0.650 of 8955bf9's, 43 0.658.  Tried and not kept
//      beside it (hostile text; instructions a chunk against 624.6 with 43
//      and AVX2 434.3, or 612.7 with 44): the spare code of the tab steps
//      at the place -1, before the chunk, so that one signed compare leaves
//      it out of the spaces behind the last line start: SSE2 617.3 but 1.010
//      of the time, AVX2 446.7 (its TZCNT then needs a move for none); a
//      dense chunk's codes forced into memory before is_usual(), so that
//      their vectors do not stay live across it: 34 more, 1.01; the page's
//      room against the LFs before the first form feed alone, bounded by
//      its place: SSE2 632.7, AVX2 439.4; after 44, a tab's column from the
//      place of the last event before it (BSR itself), not from its
//      leading zeros: SSE2 610.2, SWAR 1416.6 (against 1434.9), 0.992 to
//      0.996 and 0.987 of the time, but the portable kernel 1.009 and
//      1.022; the first tab's first column chosen by its leading zeros
//      (63 for no event before it): SSE2 621.5, AVX2 438.2; and, as in 36,
//      the LFs behind a chunk's last form feed left uncounted until a chunk
//      without one, the page's room then bounded by the form feed's place:
//      no count at all on hostile text, but SSE2 635.8 and AVX2 449.9, the
//      classification kept fewer of its vectors in registers; 1.000 and
//      1.0 of the time; the bytes 0 to 8 found for the pairs' keys by a
//      subtraction of 8 with saturation, not by a minimum and a compare:
//      SSE2 606.6 and AVX2 432.3, 1.003 and 0.99.  Left out altogether
//      (wrong output), the page count takes 0.951 of SSE2's time.
//  45. Where the width is far, a span's column is bounded with
//      CHUNK_TAB_WIDTH columns for each special, not one fewer: one shift
//      in place of a shift and a subtraction, and a copy fewer.  Ordinary
//      text, instructions a chunk: AVX2 132.7 to 130.7, SSE2 256.0 to
//      254.0; time against 44, runs in pairs (CPU time, median of 31 and
//      41), AVX2 0.985, 0.994 and 0.995, SSE2 0.997.  Tried and not kept
//      beside it: the column kept where the chunk has no LF by a compare
//      of 0 with the LFs' count, in place: at -w1000 one instruction more,
//      by default none fewer; the bound bit of the next chunk by SHLX of 1
//      where the processor has BMI2, not a rotate of 2: the same count;
//      the LFs counted off the page ahead of the test, whose compare the
//      subtraction would make: AVX2 134.7.
#ifndef QUENDLE_CONVERTER_LOOP_H
#define QUENDLE_CONVERTER_LOOP_H

#include <cstring>

#include "converter/byte_step.h"
#include "converter/chunk_step.h"
#include "converter/conversion.h"
#include "converter/dense_step.h"
#include "converter/kernel.h"
#include "converter/span_step.h"
#include "job_settings.h"
#include "streams.h"

namespace quendle {
namespace {  // see rules.h

// On a cache line (35, above).
template <KernelPrimitives K, bool spans, bool tabs_by_specials = false>
[[gnu::aligned(64)]] void convert_loop(InputStream& in, const JobSettings& settings,
                                       OutputStream& out) {
  Conversion c = start_conversion(in, settings, out);
  while (more_input(c)) {
    while (chunk_ahead(c)) {
      if (spans && !c.dense_before && take_span<K, tabs_by_specials>(c)) continue;
      alignas(32) unsigned char codes[CHUNK + 1];
      codes[CHUNK] = SPARE_CODE;  // for the chunk step (chunk_step.h)
      ChunkClasses k;
      if (spans && c.dense_before && dense_tabs_by_distance(c.layout)) {
        if (!take_dense_run<K>(c, k, codes)) continue;  // it took every chunk it had room for
      } else {
        k = c.dense_before ? classify_chunk<K, true>(c.next, codes)
                           : classify_chunk<K, false>(c.next, codes);
      }
      if (!take_chunk<K>(c, k, codes)) break;
    }
    take_one_byte<K>(c);  // the chunks leave at least one byte in the block
  }
  finish_conversion(c);
}

template <KernelPrimitives K>
void convert_with(InputStream& in, const JobSettings& settings, OutputStream& out) {
  if (!spans_pay(settings)) {
    convert_loop<K, false>(in, settings, out);
  } else if (settings.width >= SPAN_TABS_BY_SPECIALS_WIDTH) {
    convert_loop<K, true, true>(in, settings, out);
  } else {
    convert_loop<K, true, false>(in, settings, out);
  }
}

template <KernelPrimitives K>
ChunkClasses classify_chunk_with(const unsigned char* from, unsigned char* codes,
                                 bool after_dense) {
  return after_dense ? classify_chunk<K, true>(from, codes) : classify_chunk<K, false>(from, codes);
}

// A span's codes are the bytes themselves, which its writing pass reads in
// place: the kernels' tests get them as a copy.
template <KernelPrimitives K>
SpanChunk classify_span_chunk_with(const unsigned char* from, unsigned char* codes) {
  std::memcpy(codes, from, CHUNK);
  return span_chunk<K>(from);
}

// The steps of kernel K, for its entry in the list of kernels.
template <KernelPrimitives K>
constexpr KernelSteps steps_of() {
  return {convert_with<K>, classify_chunk_with<K>, classify_span_chunk_with<K>};
}

}  // namespace
}  // namespace quendle

#endif
