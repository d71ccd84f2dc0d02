"""The sync's carrier on its own: an event that a phone PUTs on the CalDAV
server reaches the vdir after `vdirsyncer sync`, and a file written into
the vdir reaches the server.  Proves the servers helper that the sync's
end-to-end tests stand on.  Usage: vdir_carry_test.py"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import servers  # noqa: E402

PHONE_EVENT = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n"
               "BEGIN:VEVENT\r\nUID:dentist-1@phone\r\nDTSTAMP:19900601T080000Z\r\n"
               "DTSTART:19900615T090000\r\nDURATION:PT30M\r\nSUMMARY:Dentist\r\n"
               "END:VEVENT\r\nEND:VCALENDAR\r\n")


def uid_of(ics):
    return [line[4:] for line in ics.splitlines() if line.startswith("UID:")][0]


class Carry(unittest.TestCase):
    def test_both_ways(self):
        with servers.SyncWorld() as world:
            world.radicale.put_event("dentist-1.ics", PHONE_EVENT)
            world.vdirsyncer.sync()
            names = os.listdir(world.vdir)
            self.assertEqual(len(names), 1, names)
            self.assertTrue(names[0].endswith(".ics"), names)
            with open(os.path.join(world.vdir, names[0]), encoding="utf-8") as f:
                text = f.read()
            self.assertIn("UID:dentist-1@phone", text)
            self.assertIn("SUMMARY:Dentist", text)

            with open(os.path.join(world.vdir, "tea-1.ics"), "w", encoding="utf-8", newline="") as f:
                f.write(PHONE_EVENT.replace("dentist-1", "tea-1").replace("Dentist", "Tea"))
            world.vdirsyncer.sync()
            # vdirsyncer names what it uploads itself: the UIDs tell the items apart.
            events = world.radicale.events().values()
            self.assertEqual(sorted(uid_of(e) for e in events), ["dentist-1@phone", "tea-1@phone"])
            self.assertIn("SUMMARY:Tea", [e for e in events if "tea-1" in uid_of(e)][0])
        self.assertFalse(os.path.exists(world.root), "the temporary directory is left behind")
        self.assertIsNone(world.radicale.process)


if __name__ == "__main__":
    sys.argv[1:] = []  # the path of tulvo that ctest passes: not run here
    unittest.main(verbosity=2)
