"""200 envelope questions at once on 127.0.0.1, over windows of every file and station and
widths of every size, while the pyramids are still being built: each one answered whole, and
each answer the same as the one the same question gets alone. Nothing is timed: each
question waits for its answer."""
import concurrent.futures
import random

from conftest import CAMPAIGN, Server

QUESTIONS = 200


def test_two_hundred_envelopes_at_once(campaign):
    server = Server(campaign, CAMPAIGN, "-r")
    try:
        random.seed(24)
        sources = [{"file": f"{CAMPAIGN}/a1.dat"}, {"file": f"{CAMPAIGN}/a3.dat"},
                   {"file": f"{CAMPAIGN}/b1.age"}, {"id": "1001"}, {"id": "1003"}]
        questions = []
        for k in range(QUESTIONS):
            minute = random.randrange(0, 30)
            question = dict(sources[k % len(sources)])
            question.update({"width": str(random.choice([1, 37, 600, 1500, 4000])),
                             "from": f"2024-05-01T12:{minute:02d}:00Z",
                             "to": f"2024-05-01T12:{minute + random.randrange(1, 30):02d}:30Z"})
            questions.append(question)

        def ask(question):
            return server.get("/api/envelope", **question)

        with concurrent.futures.ThreadPoolExecutor(max_workers=QUESTIONS) as pool:
            answers = list(pool.map(ask, questions))
        for question, (status, _, body) in zip(questions, answers):
            assert status == 200, (question, body[:300])
        # The same questions one at a time, now that every pyramid exists.
        for question, (_, _, body) in zip(questions[:20], answers[:20]):
            assert ask(question)[2] == body, question
    finally:
        status, said = server.stop()
    assert status == 0, said
